#pragma once

#include <string>
#include <string_view>

namespace platform {

// A file a run writes whole, at its end (the state summary, the screenshot). The bytes go
// to a new temporary file in the target's folder, which is then renamed over the target:
// a reader sees the old file or the new one, never half of one, a failed write leaves the
// old file as it was, and a symbolic link planted at the target is replaced, never
// followed. A target that is a symbolic link or a directory is refused outright, so the
// program never silently replaces something that is not its own output.
class OutputFile {
public:
    // Why the path cannot take an output file (it is a symbolic link, a directory or
    // another kind of file, or its folder is missing or not writable); empty when it can.
    // Runs call it before they start, so a long run never ends in a write that fails.
    static std::string Problem(const std::string& path);

    // Writes the bytes as the file's new content; false with the reason (which does not
    // repeat the path) when it cannot.
    [[nodiscard]] static bool Write(const std::string& path, std::string_view bytes,
                                    std::string& error);
};

}  // namespace platform
