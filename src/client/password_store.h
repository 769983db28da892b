// The front end's password work, run on the hash pool: checking a login,
// hashing a new password, and bringing an account file with an old salted
// digest up to the current hash.
#ifndef TARNVEL_CLIENT_PASSWORD_STORE_H_
#define TARNVEL_CLIENT_PASSWORD_STORE_H_

#include <asio.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "core/file_replace.h"
#include "login/password_hash.h"

namespace tarnvel::client {

// The most a stored hash may cost to be checked: four times the configured
// cost, and never less than 64 MiB and 8 passes, so that raising the
// setting later leaves older records usable while a tampered record cannot
// claim gigabytes.
login::HashCost VerifyCeiling(login::HashCost configured);

// VerifyPassword of stored, salt and password on the hash pool, with the
// ceiling of the configured cost. The awaiting coroutine resumes on its own
// executor.
asio::awaitable<login::Verdict> CheckPassword(std::string stored,
                                              std::string salt,
                                              std::string password);

// HashPassword of password with the configured cost, on the hash pool.
asio::awaitable<std::expected<std::string, login::HashError>> NewPasswordHash(
    std::string password);

// Returns the account file content raw with its header's Password set to
// hash and its Salt emptied, every other byte kept as it was; an error when
// raw does not start with a header record that can be rewritten that way
// (the result is read back and compared before it is returned).
[[nodiscard]] std::expected<std::string, core::FileError> UpgradedHeader(
    std::string_view raw, std::string_view hash);

// The outcome of UpgradeAccount: the new encoded hash (empty when hashing
// failed) and the error of hashing or writing, if any.
struct Upgrade {
  std::string hash;
  std::expected<void, core::FileError> written;
};

// On the hash pool: hashes password with the configured cost and replaces
// the account file at path, whose content was raw, by UpgradedHeader of it,
// through tmp as SAVE writes (crash-safe). REQUIRES: the caller holds the
// account (no other client writes the file meanwhile).
asio::awaitable<Upgrade> UpgradeAccount(std::string path, std::string tmp,
                                        std::string raw, std::string password);

}  // namespace tarnvel::client

#endif  // TARNVEL_CLIENT_PASSWORD_STORE_H_
