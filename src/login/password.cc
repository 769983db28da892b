/*
 * Makes the text forms that login stores and compares: hexadecimal account keys, random salts and
 * salted digests. AccountKey and PasswordDigest both run on Digest, and differ in algorithm and
 * encoding; NewSalt shares the Base64 step with PasswordDigest. A failing crypto library aborts
 * the process, so callers get no error to handle.
 */
#include "login/password.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

#include "log/log.h"

namespace tarnvel::login {

namespace {

std::string Digest(const EVP_MD* md, std::string_view a, std::string_view b) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
            EVP_DigestUpdate(ctx, a.data(), a.size()) == 1 &&
            EVP_DigestUpdate(ctx, b.data(), b.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, out, &len) == 1;
  // Freeing a null context is allowed, so a failed allocation takes this path too.
  EVP_MD_CTX_free(ctx);
  if (!ok) {
    // Without working digests no password can be checked safely.
    log::Printf("Cannot compute message digest");
    std::abort();
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

std::string Base64URL(std::string_view bytes) {
  // Four characters for each started group of three bytes: 32 bytes give 4 * (34 / 3) = 44. The
  // encoder also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string AccountKey(std::string_view accountID) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sum = Digest(EVP_md5(), accountID, {});
  std::string out;
  out.reserve(sum.size() * 2);
  for (unsigned char c : sum) {
    // High half first: byte 0xaf becomes "af". The unsigned loop variable keeps the shifted index
    // within 0 to 15.
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string NewSalt(std::size_t length) {
  std::vector<unsigned char> raw(length);
  // A zero length skips the random source and yields an empty salt.
  if (length > 0 && RAND_bytes(raw.data(), static_cast<int>(length)) != 1) {
    // A predictable salt would weaken every password stored with it.
    log::Printf("Cannot read random bytes for a password salt");
    std::abort();
  }
  return Base64URL(
      std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string PasswordDigest(std::string_view salt, std::string_view password) {
  return Base64URL(Digest(EVP_sha512(), salt, password));
}

}  // namespace tarnvel::login
