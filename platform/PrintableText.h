#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text from outside the program (stored values, server answers) made safe to show on a
// terminal: a terminal takes control characters and escape sequences as commands, so a
// value could move the cursor, rewrite what is shown or retitle the window. Printable
// text, UTF-8 included, passes unchanged; everything else is shown as an escape, one per
// byte ("\x1b"), or "\n", "\t" and "\r" for those three. Escaped are the C0 controls, DEL,
// the C1 controls (U+0080 to U+009F), the characters that reorder or break lines in
// display (the bidirectional controls, U+2028 and U+2029) and bytes that are no valid
// UTF-8 (a lone 0x9b is a control sequence introducer to many terminals).
class PrintableText {
public:
    // `escapeBackslash` doubles backslashes too, so the shown form reads back to exactly
    // one text; `keep` lists ASCII controls that pass as they are (a log entry keeps its
    // line breaks).
    static std::string Escape(std::string_view text, bool escapeBackslash,
                              std::string_view keep = {});
};

}  // namespace platform
