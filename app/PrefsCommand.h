#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace app {

// `slimefarm prefs (dump | get KEY | set KEY VALUE [--int|--float|--string] | delete KEY)
// [--prefs PATH]`: reads and repairs a save from the command line. The arguments are the
// words after "prefs". Results go to out, messages to err. Returns the exit status: 0 on
// success, 1 when the store cannot be opened or the key is missing or a write fails, 2 on
// bad usage.
int RunPrefsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace app
