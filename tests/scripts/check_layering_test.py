#!/usr/bin/env python3
"""The layering check passes the real tree and fails each kind of upward dependency."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv[1]
TREE = sys.argv[2]

# A tree that follows the layering: the host is configured by the program, which links all.
GOOD = {
    "services/core/CMakeLists.txt": "slimefarm_library(services_core DEPS platform engine_core)\n",
    "services/core/Core.h": '#include "platform/Log.h"\n#include <string>\n',
    "services/host/CMakeLists.txt": "slimefarm_library(services_host DEPS services_core)\n",
    "services/host/Host.cpp": '#include "services/core/Core.h"\n',
    "services/reporting/CMakeLists.txt": "slimefarm_library(services_reporting DEPS services_host)\n",
    "services/reporting/Reporting.cpp": '#include "services/host/Host.h"\n',
    "app/CMakeLists.txt": "slimefarm_library(app DEPS services_reporting)\n",
    "app/Wiring.cpp": '#include "services/reporting/Reporting.h"\n',
    "platform/CMakeLists.txt": "slimefarm_library(platform)\n",
    "platform/Log.h": "",
    "engine/core/CMakeLists.txt": "slimefarm_library(engine_core DEPS glm::glm)\n",
}

CASES = [
    ("an include that runs up",
     {"services/host/Host.cpp": '#include "services/reporting/Reporting.h"\n'},
     "includes services/reporting/Reporting.h"),
    ("a link made from the lower folder's side",
     {"services/reporting/CMakeLists.txt":
      "slimefarm_library(services_reporting DEPS services_host)\n"
      "target_link_libraries(services_host PUBLIC services_reporting)\n"},
     "links services_host, a target of another folder"),
    ("a link that runs up in the folder's own file",
     {"services/core/CMakeLists.txt": "slimefarm_library(services_core DEPS services_host)\n"},
     "services_core links services_host"),
    ("the engine's heart reaching the platform",
     {"engine/core/Clock.h": '#include "platform/Log.h"\n'},
     "includes platform/Log.h, above engine/core"),
    ("a folder with no place",
     {"services/extra/Extra.cpp": "\n"},
     "services/extra: a folder with no place"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayeringTest(unittest.TestCase):
    def test_the_real_tree_points_down(self):
        result = subprocess.run([sys.executable, CHECK, TREE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_layered_tree_passes(self):
        result = run(GOOD)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_upward_dependency_fails(self):
        for name, change, message in CASES:
            with self.subTest(name):
                result = run({**GOOD, **change})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
