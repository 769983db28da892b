/*
 * Creates and checks password records through libsodium. VerifyPassword sorts a record by its
 * prefix: without it, the record is compared as an old digest; with it, RecordedCost parses the
 * parameters and the ceiling is applied before the library recomputes the hash. The public
 * functions that call the library go through initSodium first, so callers need no set-up of their
 * own.
 */
#include "login/password_hash.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>

#include "log/log.h"
#include "login/password.h"

namespace tarnvel::login {

namespace {

constexpr std::string_view kPrefix = "$argon2id$";

// The function-local static runs its initialiser once, even when several threads arrive together.
// sodium_init returns 1 when the library was already set up, so only a negative result counts as
// failure.
void initSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      // Without the library no password can be checked or stored.
      log::Printf("Cannot initialise the password hashing library");
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

// Reads "name=digits" at the front of s and moves s past it.
std::optional<std::uint64_t> parameter(std::string_view& s,
                                       std::string_view name) {
  // The size test comes before the index, so a string that ends right after the name is refused
  // and not read past its end.
  if (!s.starts_with(name) || s.size() <= name.size() ||
      s[name.size()] != '=') {
    return std::nullopt;
  }
  s.remove_prefix(name.size() + 1);
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Catches a missing number, as in "m=,", and one too large for 64 bits. By now s has already
  // moved past the name, so a caller must give up on failure and not try another name.
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return v;
}

bool skip(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::expected<std::string, HashError> HashPassword(std::string_view password,
                                                   HashCost cost) {
  initSodium();
  // The limits are compared in KiB, before the multiplication below, so the byte count passed on
  // cannot overflow.
  if (cost.iterations < crypto_pwhash_OPSLIMIT_MIN ||
      cost.iterations > crypto_pwhash_OPSLIMIT_MAX ||
      cost.memoryKiB < crypto_pwhash_MEMLIMIT_MIN / 1024 ||
      cost.memoryKiB > crypto_pwhash_MEMLIMIT_MAX / 1024) {
    return std::unexpected(HashError{"cost out of range"});
  }
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            cost.iterations,
                            static_cast<std::size_t>(cost.memoryKiB) * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::unexpected(HashError{"out of memory"});
  }
  return std::string(out);
}

bool IsEncodedHash(std::string_view stored) {
  return stored.starts_with(kPrefix);
}

std::optional<HashCost> RecordedCost(std::string_view stored) {
  if (!IsEncodedHash(stored)) return std::nullopt;
  std::string_view s = stored.substr(kPrefix.size());
  // The fields must come in the order v, m, t, p, each with its own separator.
  // "v=19$m=19456,t=2,p=1$" gives {2, 19456}; v and p are read only to prove the shape, and their
  // values are dropped.
  if (!parameter(s, "v") || !skip(s, '$')) return std::nullopt;
  auto m = parameter(s, "m");
  if (!m || !skip(s, ',')) return std::nullopt;
  auto t = parameter(s, "t");
  if (!t || !skip(s, ',')) return std::nullopt;
  auto p = parameter(s, "p");
  if (!p || !skip(s, '$')) return std::nullopt;
  return HashCost{*t, *m};
}

bool DigestsEqual(std::string_view a, std::string_view b) {
  initSodium();
  // The length of a digest is no secret: every one of a kind is as long.
  if (a.size() != b.size()) return false;
  // Two empty values are equal without calling the library, whose pointers could then be null.
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Verdict VerifyPassword(std::string_view stored, std::string_view salt,
                       std::string_view password, HashCost ceiling) {
  initSodium();
  if (stored.empty()) return Verdict::kWrong;
  if (!IsEncodedHash(stored)) {
    return DigestsEqual(stored, PasswordDigest(salt, password))
               ? Verdict::kRightOldForm
               : Verdict::kWrong;
  }
  auto cost = RecordedCost(stored);
  // Must precede verification, which allocates whatever memory the record names. The size test
  // uses >= because crypto_pwhash_STRBYTES counts the closing NUL.
  if (!cost || cost->iterations > ceiling.iterations ||
      cost->memoryKiB > ceiling.memoryKiB ||
      stored.size() >= crypto_pwhash_STRBYTES) {
    return Verdict::kWrong;
  }
  // The library wants the record as a terminated string.
  const std::string record(stored);
  return crypto_pwhash_str_verify(record.c_str(), password.data(),
                                  password.size()) == 0
             ? Verdict::kRight
             : Verdict::kWrong;
}

}  // namespace tarnvel::login
