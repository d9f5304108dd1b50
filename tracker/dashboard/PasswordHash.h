#pragma once

#include <string>
#include <string_view>

namespace tracker {

// The dashboard's password as the configuration keeps it: a salted PBKDF2-SHA256 hash,
// written "pbkdf2-sha256$ITERATIONS$SALT$HASH" with the salt and hash in hexadecimal, so the
// file never holds the password and a stolen file costs a guesser many hashes per try.
class PasswordHash {
public:
    static constexpr int DefaultIterations = 200'000;

    // A hash of the password with a fresh random salt; empty when no randomness was had.
    static std::string Make(std::string_view password, int iterations = DefaultIterations);

    // Whether the text is a hash of this form; a reason when it is not.
    [[nodiscard]] static bool IsValid(std::string_view hash, std::string* error);

    // Whether the password is the one hashed; the hashes are compared in constant time. A
    // text that is not a valid hash matches nothing.
    static bool Matches(std::string_view hash, std::string_view password);
};

}  // namespace tracker
