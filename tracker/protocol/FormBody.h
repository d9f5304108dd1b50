#pragma once

#include <string>
#include <string_view>

#include "tracker/storage/FormFields.h"

namespace tracker {

// Reader for application/x-www-form-urlencoded bodies. The server library's own parameter map
// forgets the order of the fields, and the order is part of what the client promises (its
// first three fields are fixed), so the tracker reads the body itself.
class FormBody {
public:
    // Splits on '&' and the first '=' of each part and decodes both sides. Empty parts (as in
    // "a=1&&b=2") hold no field and are skipped; a part without '=' is a name with an empty
    // value. Total: any bytes give some list of fields.
    static FormFields Parse(std::string_view body);
    // The same, reading at most `maxFields` fields: `more` (when given) is set to the number
    // of further fields, counted without being decoded, so that a body of millions of tiny
    // fields costs no more memory than its bytes.
    static FormFields Parse(std::string_view body, std::size_t maxFields, std::size_t* more);

    // '+' is a space and "%XX" the byte XX. A '%' not followed by two hex digits is kept as it
    // stands, so a sloppy sender's text is recorded as sent rather than dropped.
    static std::string Decode(std::string_view text);

    // The inverse of Decode for building bodies: unreserved characters stay, everything else
    // becomes "%XX" (a space too, so the result never depends on the '+' rule).
    static std::string Encode(std::string_view text);
    static std::string Encode(const FormFields& fields);
};

}  // namespace tracker
