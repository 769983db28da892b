/*
 * Exercises hashing, verification, cost parsing and digest comparison against the real library,
 * with costs kept small for speed. Most tests make a record with Hash, then check it as it stands
 * or after editing its text. Old-form records are built with NewSalt and PasswordDigest instead.
 * Tables of cases print the failing input, since one loop covers many.
 */
#include "login/password_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "login/password.h"

namespace tarnvel::login {
namespace {

using ::testing::MatchesRegex;

// Cheap enough for a unit test, yet a real Argon2id hash.
constexpr HashCost kCheap = {1, 64};
// Lies above the costs the tests really hash with, so a refusal under it comes from the record
// itself unless the record claims more than 8 iterations or 65536 KiB.
constexpr HashCost kCeiling = {8, 64 * 1024};

// Uses EXPECT because ASSERT needs a function returning void; after a failure the test goes on
// with an empty string.
std::string Hash(std::string_view password, HashCost cost = kCheap) {
  auto h = HashPassword(password, cost);
  EXPECT_TRUE(h.has_value()) << (h ? "" : h.error().ToString());
  return h.value_or("");
}

TEST(HashPassword, WritesTheEncodedFormWithItsCostAndOneLane) {
  const std::string h = Hash("correct horse", {2, 128});
  // Unpadded Base64 lengths: a 16-byte salt takes 22 characters and a 32-byte hash takes 43.
  EXPECT_THAT(
      h,
      MatchesRegex(
          R"(\$argon2id\$v=19\$m=128,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})"));
  EXPECT_TRUE(IsEncodedHash(h));
  EXPECT_EQ((HashCost{2, 128}), RecordedCost(h));
}

TEST(HashPassword, SaltsEveryHashAfresh) {
  EXPECT_NE(Hash("correct horse"), Hash("correct horse"));
}

TEST(HashPassword, RefusesACostTheLibraryCannotTake) {
  // Each call breaks one lower limit: no iterations, then 1 KiB where the least is 8.
  EXPECT_FALSE(HashPassword("pw", {0, 64}).has_value());
  EXPECT_FALSE(HashPassword("pw", {1, 1}).has_value());
}

TEST(VerifyPassword, RoundTripOfTheEncodedHash) {
  const std::string h = Hash("correct horse");
  struct Case {
    std::string password;
    Verdict want;
  } cases[] = {
      {"correct horse", Verdict::kRight},
      {"correct horsE", Verdict::kWrong},
      {"correct horse ", Verdict::kWrong},
      {"", Verdict::kWrong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, VerifyPassword(h, "", c.password, kCeiling))
        << c.password;
  }
}

// Editing any parameter or byte of a record makes the right password fail;
// a record claiming a cost above the ceiling is refused without computing.
TEST(VerifyPassword, TamperedRecordsFail) {
  const std::string h = Hash("correct horse");
  ASSERT_TRUE(h.starts_with("$argon2id$v=19$m=64,t=1,p=1$")) << h;
  // The prefix is cut without its last "$", so tail starts with that separator and can follow any
  // edited parameter list.
  const std::string tail =
      h.substr(std::string("$argon2id$v=19$m=64,t=1,p=1").size());
  std::string flipped = h;
  // The last of the 43 characters carries spare bits beyond the 256 of the hash; the third from
  // the end carries hash bits only, so changing it surely changes the hash.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  // The cases fail at different steps. m=128 and t=2 stay under the ceiling and are recomputed to
  // another hash; "$argon2i$" lacks the prefix and is compared as an old digest; 4194304 KiB and
  // 100000 iterations exceed the ceiling; "m=64$" and the bare prefix do not parse.
  const std::string cases[] = {
      "$argon2id$v=19$m=128,t=1,p=1" + tail,
      "$argon2id$v=19$m=64,t=2,p=1" + tail,
      "$argon2i$v=19$m=64,t=1,p=1" + tail,
      "$argon2id$v=19$m=4194304,t=1,p=1" + tail,
      "$argon2id$v=19$m=64,t=100000,p=1" + tail,
      "$argon2id$v=19$m=64" + tail,
      "$argon2id$",
      flipped,
  };
  for (const std::string& stored : cases) {
    EXPECT_EQ(Verdict::kWrong,
              VerifyPassword(stored, "", "correct horse", kCeiling))
        << stored;
  }
}

TEST(VerifyPassword, UsesTheRecordsOwnCost) {
  const std::string h = Hash("correct horse", {3, 256});
  EXPECT_EQ(Verdict::kRight, VerifyPassword(h, "", "correct horse", kCeiling));
  // The password is right, but the recorded 3 iterations exceed this ceiling's 2.
  EXPECT_EQ(Verdict::kWrong,
            VerifyPassword(h, "", "correct horse", {2, 64 * 1024}));
}

TEST(VerifyPassword, OldSaltedDigestsStillMatchAndAskForAnUpgrade) {
  const std::string salt = NewSalt(32);
  const std::string old = PasswordDigest(salt, "correct horse");
  // Dropping the first character leaves 87 of 88, which fails on length alone. Empty stored values
  // are refused whatever the salt and password.
  struct Case {
    std::string stored, salt, password;
    Verdict want;
  } cases[] = {
      {old, salt, "correct horse", Verdict::kRightOldForm},
      {old, salt, "correct horsE", Verdict::kWrong},
      {old, NewSalt(32), "correct horse", Verdict::kWrong},
      {old.substr(1), salt, "correct horse", Verdict::kWrong},
      {"", "", "", Verdict::kWrong},
      {"", salt, "correct horse", Verdict::kWrong},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, VerifyPassword(c.stored, c.salt, c.password, kCeiling))
        << c.stored << " / " << c.password;
  }
}

TEST(RecordedCost, ReadsTheParametersOrNothing) {
  // The refused records show, in order, no "$" after p, t before m, no digits after "m=", another
  // algorithm's prefix and an old digest.
  struct Case {
    std::string stored;
    std::optional<HashCost> want;
  } cases[] = {
      {"$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", HashCost{2, 19456}},
      {"$argon2id$v=19$m=19456,t=2,p=1", std::nullopt},
      {"$argon2id$v=19$t=2,m=19456,p=1$c2FsdA$aGFzaA", std::nullopt},
      {"$argon2id$v=19$m=,t=2,p=1$c2FsdA$aGFzaA", std::nullopt},
      {"$argon2i$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", std::nullopt},
      {PasswordDigest("salt", "pw"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, RecordedCost(c.stored)) << c.stored;
  }
}

TEST(DigestsEqual, ComparesWholeValues) {
  // The last case gives explicit lengths, as a plain literal would stop at the zero byte; the
  // difference lies after it, so a comparison ending there would wrongly pass.
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"xbc", "abc", false},
      {"abc", "abcd", false},
      {"abc", "", false},
      {std::string("a\0c", 3), std::string("a\0d", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, DigestsEqual(c.a, c.b)) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tarnvel::login
