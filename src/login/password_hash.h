// Memory-hard password hashes in their self-describing encoded form, and the
// check of the older salted SHA-512 digests they replace.
#ifndef TARNVEL_LOGIN_PASSWORD_HASH_H_
#define TARNVEL_LOGIN_PASSWORD_HASH_H_

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::login {

// The cost of one Argon2id hash. The encoded form always has one lane: the
// library's string form has no parallelism setting.
struct HashCost {
  std::uint64_t iterations = 2;
  std::uint64_t memoryKiB = 19 * 1024;

  bool operator==(const HashCost&) const = default;
};

// The least cost the library accepts; low enough to make test accounts cheap.
inline constexpr HashCost kLeastCost = {1, 8};

// Why a hash could not be made ("out of memory", "cost out of range").
struct HashError {
  std::string text;
  const std::string& ToString() const { return text; }
};

// The outcome of checking a password against a stored record.
enum class Verdict {
  kWrong,
  // Right, and stored in the current encoded form.
  kRight,
  // Right, but stored as an old salted digest that should be replaced.
  kRightOldForm,
};

// Returns the encoded Argon2id hash of password ("$argon2id$v=19$m=...,t=...,
// p=1$salt$hash", the salt random), or an error when the library refuses the
// cost or cannot allocate the memory. Slow on purpose: never call it from a
// thread that serves connections or with BWL held.
[[nodiscard]] std::expected<std::string, HashError> HashPassword(
    std::string_view password, HashCost cost);

// Whether stored is in the encoded form HashPassword writes (as opposed to
// an old salted digest).
bool IsEncodedHash(std::string_view stored);

// The cost recorded in an encoded Argon2id hash, or nothing when stored is
// not one or its parameters cannot be read.
std::optional<HashCost> RecordedCost(std::string_view stored);

// Checks password against a stored record: an encoded hash is verified with
// its own parameters, refusing (kWrong) one whose recorded cost exceeds
// ceiling, so that a tampered file cannot make a login allocate gigabytes;
// anything else is taken as an old digest of salt and password and compared
// in constant time. An empty stored value never matches. Slow like
// HashPassword.
Verdict VerifyPassword(std::string_view stored, std::string_view salt,
                       std::string_view password, HashCost ceiling);

// Whether a and b hold the same bytes, in time that depends on their length
// only, not on where they differ.
bool DigestsEqual(std::string_view a, std::string_view b);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PASSWORD_HASH_H_
