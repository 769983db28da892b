// Account keys, password salts and salted password digests.
#ifndef TARNVEL_LOGIN_PASSWORD_H_
#define TARNVEL_LOGIN_PASSWORD_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvel::login {

// The 32 lower-case hexadecimal digits of the MD5 digest of the account ID's
// exact bytes. Names the player file and is what the logs show; the ID as
// typed is never stored or logged.
std::string AccountKey(std::string_view accountID);

// length bytes from the system's cryptographically strong source, as URL-safe
// Base64 with padding (44 characters for 32 bytes). The salt is always used
// as this text, never as the raw bytes.
std::string NewSalt(std::size_t length);

// URL-safe padded Base64 of the SHA-512 digest of salt's bytes followed by
// password's bytes (88 characters).
std::string PasswordDigest(std::string_view salt, std::string_view password);

// URL-safe Base64 with "=" padding.
std::string Base64URL(std::string_view bytes);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PASSWORD_H_
