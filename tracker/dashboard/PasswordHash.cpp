/*
 * Makes and checks salted password hashes that carry their own parameters in the text. Make draws
 * a salt, derives the hash and writes both down with the iteration count. Matches reads them back
 * through Parse, derives again from the offered password and compares the results. IsValid runs
 * the same Parse, so a text it accepts is one that Matches can use.
 */
#include "tracker/dashboard/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <vector>

#include "platform/HexText.h"

namespace tracker {

namespace {

// Make writes this name and Parse demands it, so changing it makes the hashes already stored
// unusable.
constexpr std::string_view Scheme = "pbkdf2-sha256";
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;
// Enough to slow a guesser, few enough that a login answers at once.
constexpr int MinIterations = 1'000;
// Bounds the work that one stored text can demand of a single login.
constexpr int MaxIterations = 10'000'000;

// Two digits make one byte, in either case of letter; an empty text or an odd number of digits is
// refused.
std::optional<std::vector<unsigned char>> FromHex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // from_chars stops at the first character that is no digit, so "4g" converts without an
        // error and only the end pointer shows that a character was left over.
        if (ec != std::errc() || end != text.data() + i + 2)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

struct Parsed {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

// Each part is checked before it is used further on: Derive relies on the iteration range and
// Matches on the exact hash length.
std::optional<Parsed> Parse(std::string_view text, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Parsed> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t bar = text.find('$', start);
        // The last part has no '$' after it and runs to the end. A trailing '$' adds an empty
        // fifth part, which the count below refuses.
        parts.push_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    if (parts.size() != 4 || parts[0] != Scheme)
        return fail("must be pbkdf2-sha256$ITERATIONS$SALT$HASH");
    Parsed parsed;
    const auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() ||
        parsed.iterations < MinIterations || parsed.iterations > MaxIterations) {
        return fail("the iteration count must be a whole number from 1000 to 10000000");
    }
    auto salt = FromHex(parts[2]);
    auto hash = FromHex(parts[3]);
    // Shorter salts than the 16 bytes Make writes are accepted, down to 8.
    if (!salt || salt->size() < 8)
        return fail("the salt must be at least 8 bytes in hexadecimal");
    if (!hash || hash->size() != HashBytes)
        return fail("the hash must be 32 bytes in hexadecimal");
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

bool Derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                             static_cast<int>(HashBytes), out) == 1;
}

}  // namespace

// The iteration count is not checked here: one below the minimum, such as 500, would give a text
// that Matches refuses.
std::string PasswordHash::Make(std::string_view password, int iterations) {
    std::vector<unsigned char> salt(SaltBytes);
    unsigned char hash[HashBytes];
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !Derive(password, salt, iterations, hash)) {
        return {};
    }
    return std::string(Scheme) + "$" + std::to_string(iterations) + "$" +
           platform::HexText(salt.data(), salt.size()) + "$" + platform::HexText(hash, HashBytes);
}

bool PasswordHash::IsValid(std::string_view hash, std::string* error) {
    return Parse(hash, error).has_value();
}

bool PasswordHash::Matches(std::string_view hash, std::string_view password) {
    const auto parsed = Parse(hash, nullptr);
    unsigned char derived[HashBytes];
    // The stored salt and count are used, not the defaults, so hashes made with another iteration
    // count keep working.
    if (!parsed || !Derive(password, parsed->salt, parsed->iterations, derived))
        return false;
    // Parse has ensured that the stored hash is HashBytes long, so this reads within both buffers.
    return CRYPTO_memcmp(derived, parsed->hash.data(), HashBytes) == 0;
}

}  // namespace tracker
