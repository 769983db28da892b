/*
 * Pins the password primitives to fixed vectors: account keys, URL-safe Base64, salted digests and
 * the shape of fresh salts.
 */
#include "login/password.h"

#include <gtest/gtest.h>

namespace tarnvel::login {
namespace {

TEST(Password, AccountKeyIsLowerHexMD5OfExactBytes) {
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", AccountKey(""));
  EXPECT_EQ("9e107d9d372bb6826bd81d3542a419d6",
            AccountKey("The quick brown fox jumps over the lazy dog"));
  EXPECT_NE(AccountKey("Account"), AccountKey("account"));
}

TEST(Password, Base64UsesUrlAlphabetWithPadding) {
  struct Case {
    std::string in, want;
  };
  // The last input's bits split into 62, 63, 62, 63, the two values whose characters differ from
  // standard Base64.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, Base64URL(c.in)) << testing::PrintToString(c.in);
  }
}

TEST(Password, DigestIsSha512OfSaltThenPassword) {
  // SHA-512("abc"), split between salt and password.
  const std::string want =
      "3a81oZNherrMQXNJriBBMRLm-k6JqX6iCp7u5ktV05ohkpkqJ0_BqDa6PCOj_"
      "uu9RU1EI2Q86A4qmslPpUyknw==";
  // Both splits hash the same bytes, "abc": salt and password are joined with no separator.
  EXPECT_EQ(want, PasswordDigest("a", "bc"));
  EXPECT_EQ(want, PasswordDigest("ab", "c"));
  EXPECT_EQ(88u, PasswordDigest("salt", "password").size());
}

TEST(Password, SaltsAreFreshAndSized) {
  std::string a = NewSalt(32), b = NewSalt(32);
  // 32 bytes make 11 groups of four characters, the last one padded.
  EXPECT_EQ(44u, a.size());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_of("+/"), std::string::npos);
}

}  // namespace
}  // namespace tarnvel::login
