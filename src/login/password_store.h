// The front end's password work, run on the hash pool: checking a login,
// hashing a new password, and bringing an account file with an old salted
// digest up to the current hash.
#ifndef TARNVEL_LOGIN_PASSWORD_STORE_H_
#define TARNVEL_LOGIN_PASSWORD_STORE_H_

#include <asio.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "core/file_replace.h"
#include "login/hash_pool.h"
#include "login/password_hash.h"

namespace tarnvel::login {

// The most a stored hash may cost to be checked: four times the configured
// cost, and never less than 64 MiB and 8 passes, so that raising the
// setting later leaves older records usable while a tampered record cannot
// claim gigabytes.
HashCost VerifyCeiling(HashCost configured);

// VerifyPassword of stored, salt and password on pool, with the ceiling of
// the configured cost. The awaiting coroutine resumes on its own executor.
// pool must outlive the wait.
asio::awaitable<Verdict> CheckPassword(HashPool& pool, HashCost configured,
                                       std::string stored, std::string salt,
                                       std::string password);

// Checks password, on pool, against a record of cost that no password
// matches, so that a login to an account ID that does not exist takes as
// long as a wrong password. The record is made the first time a cost is
// asked for (that call pays for it twice). Returns false, having checked
// nothing, for a cost the library refuses.
asio::awaitable<bool> CheckUnknownAccount(HashPool& pool, HashCost cost,
                                          std::string password);

// HashPassword of password with cost, on pool.
asio::awaitable<std::expected<std::string, HashError>> NewPasswordHash(
    HashPool& pool, HashCost cost, std::string password);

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

// On pool: hashes password with cost and replaces
// the account file at path, whose content was raw, by UpgradedHeader of it,
// through tmp as SAVE writes (crash-safe). REQUIRES: the caller holds the
// account (no other client writes the file meanwhile).
asio::awaitable<Upgrade> UpgradeAccount(HashPool& pool, HashCost cost,
                                        std::string path, std::string tmp,
                                        std::string raw, std::string password);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PASSWORD_STORE_H_
