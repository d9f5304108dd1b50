#!/usr/bin/env python3
"""The tracker's Debian package, unpacked into a fresh directory tree: its unit's command line,
read from the unit and run from that tree with the configuration the package's postinst
makes, serves the protocol and its health, reloads on SIGHUP and stops cleanly on SIGTERM.

usage: install_tracker_test.py BUILD_DIR MAKE_CERT
Exit status 0 when every check holds, 1 when one fails.
"""

import glob
import json
import os
import re
import shutil
import signal
import ssl
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def unit_settings(path):
    """The [Service] settings of a unit, each name with its values in order."""
    settings, section = {}, None
    for line in open(path):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            section = line
            continue
        name, _, value = line.partition("=")
        settings.setdefault((section, name), []).append(value)
    return settings


def read_env_file(path):
    values = {}
    for line in open(path):
        line = line.strip()
        if line and not line.startswith("#"):
            name, _, value = line.partition("=")
            values[name] = value
    return values


def expand(command, env, root):
    """Expands ${NAME} as systemd does, then moves the package's absolute paths into root."""
    words = []
    for word in command.split():
        word = re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), word)
        if word.startswith(("/usr/", "/etc/", "/var/")):
            word = root + word
        words.append(word)
    return words


def run(build, make_cert, work):
    package = os.path.join(work, "package")
    log = os.path.join(work, "cpack.log")
    with open(log, "w") as out:
        made = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
                               "-G", "DEB", "-B", package], stdout=out, stderr=out)
    if not check(made.returncode == 0, "cpack makes the packages"):
        print(open(log).read())
        return
    debs = glob.glob(os.path.join(package, "slimefarm-tracker_*.deb"))
    if not check(len(debs) == 1, "there is one slimefarm-tracker package beside the game's"):
        return
    deb = debs[0]
    check(glob.glob(os.path.join(package, "slimefarm_*.deb")) != [], "the game's package is there too")
    fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], capture_output=True,
                            text=True, check=True).stdout
    check("Package: slimefarm-tracker" in fields and "libmicrohttpd" in fields,
          "the package names itself and the libraries it links")

    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    control = os.path.join(work, "control")
    subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
    for script in ["postinst", "prerm", "postrm"]:
        path = os.path.join(control, script)
        check(os.path.exists(path) and os.stat(path).st_mode & stat.S_IXUSR and
              subprocess.run(["sh", "-n", path]).returncode == 0,
              "the %s script is there and reads as shell" % script)
    postinst = open(os.path.join(control, "postinst")).read()
    check("useradd --system" in postinst and "/dev/urandom" in postinst,
          "postinst makes the service's user and a secret of its own")
    game_files = subprocess.run(["dpkg-deb", "-c", glob.glob(os.path.join(package, "slimefarm_*.deb"))[0]],
                                capture_output=True, text=True, check=True).stdout
    check("slimefarm-tracker" not in game_files, "the game's package leaves the tracker to its own")

    unit_path = os.path.join(root, "usr/lib/systemd/system/slimefarm-tracker.service")
    if not check(os.path.exists(unit_path), "the package holds the systemd unit"):
        return
    unit = unit_settings(unit_path)
    service = lambda name: unit.get(("[Service]", name), [])
    for name, value in [("User", "slimefarm-tracker"), ("StateDirectory", "slimefarm-tracker"),
                        ("ConfigurationDirectory", "slimefarm-tracker"),
                        ("EnvironmentFile", "/etc/slimefarm-tracker/tracker.env"),
                        ("Restart", "on-failure"), ("ExecReload", "/bin/kill -HUP $MAINPID"),
                        ("KillSignal", "SIGTERM")]:
        check(value in service(name), "the unit says %s=%s" % (name, value))
    check(unit.get(("[Install]", "WantedBy")) == ["multi-user.target"], "the unit can be enabled")
    exec_start = service("ExecStart")
    if not check(len(exec_start) == 1, "the unit has one command line"):
        return

    # What postinst makes on a real machine, made here inside the fresh tree.
    etc = os.path.join(root, "etc/slimefarm-tracker")
    os.makedirs(etc, mode=0o750)
    shutil.copy(os.path.join(root, "usr/share/slimefarm-tracker/config.json"),
                os.path.join(etc, "config.json"))
    subprocess.run([make_cert, os.path.join(etc, "tls")], check=True, stdout=subprocess.DEVNULL)
    secret = os.urandom(16).hex()
    with open(os.path.join(etc, "tracker.env"), "w") as env_file:
        os.fchmod(env_file.fileno(), 0o600)
        # The test's own ports, as an operator's tracker.env may set them.
        env_file.write("SLIMEFARM_TRACKER_SECRET=%s\nSLIMEFARM_TRACKER_HOST=127.0.0.1\n"
                       "SLIMEFARM_TRACKER_PORT=0\nSLIMEFARM_TRACKER_METRICS=127.0.0.1:0\n" % secret)
    state = os.path.join(root, "var/lib/slimefarm-tracker")
    os.makedirs(state, mode=0o700)

    # systemd's order: Environment= first, then EnvironmentFile= over it.
    env = {}
    for assignment in service("Environment"):
        name, _, value = assignment.partition("=")
        env[name] = value
    env.update(read_env_file(root + service("EnvironmentFile")[0]))
    env["SLIMEFARM_TRACKER_DB"] = root + env["SLIMEFARM_TRACKER_DB"]
    command = expand(exec_start[0], env, root)
    check(command[0] == os.path.join(root, "usr/bin/slimefarm-tracker"),
          "the unit starts the packaged program")
    process_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **env}
    errors = open(os.path.join(work, "tracker.err"), "w")
    tracker = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, text=True,
                               env=process_env, cwd="/")
    try:
        first = tracker.stdout.readline().strip()
        second = tracker.stdout.readline().strip()
        if not check(first.startswith("listening on https://127.0.0.1:") and
                     second.startswith("metrics on http://127.0.0.1:"),
                     "the unit's command line starts the tracker: " + first + " / " + second):
            return
        base = first[len("listening on "):]
        metrics = second[len("metrics on "):-len("/metrics")]
        context = ssl.create_default_context(cafile=os.path.join(etc, "tls/ca.pem"))
        form = urllib.parse.urlencode([("clientApiVersion", "1.2"), ("secretKey", secret),
                                       ("gameId", "42"), ("deviceId", "installed-device")])
        request = urllib.request.Request(base + "/initialize", data=form.encode(), headers={
            "Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(request, context=context, timeout=30) as answer:
            body = json.loads(answer.read())
        check(body.get("ServerReturnCode") == 0 and "playerId" in body,
              "the installed tracker registers a device with the secret of tracker.env")
        with urllib.request.urlopen(metrics + "/healthz", timeout=30) as answer:
            check(answer.status == 200, "its health is reported on the metrics address")
        database = os.path.join(state, "tracker.sqlite3")
        check(os.path.exists(database) and stat.S_IMODE(os.stat(database).st_mode) == 0o600,
              "the database is in the state directory, the service user's alone")

        tracker.send_signal(signal.SIGHUP)
        reloaded = False
        for _ in range(100):
            if "configuration reloaded" in open(os.path.join(work, "tracker.err")).read():
                reloaded = True
                break
            time.sleep(0.1)
        check(reloaded and tracker.poll() is None, "SIGHUP, the unit's reload, reloads and serves on")
        tracker.send_signal(signal.SIGTERM)
        check(tracker.wait(timeout=30) == 0, "SIGTERM, the unit's stop, ends it with status 0")
    finally:
        if tracker.poll() is None:
            tracker.kill()
            tracker.wait()
        errors.close()
        if FAILURES:
            print("--- tracker.err\n" + open(os.path.join(work, "tracker.err")).read()[-3000:])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="install-tracker-")
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
    except Exception as error:  # the test's own failure, reported as one
        check(False, "the run ended early: %r" % error)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
