/*
 * Checks how match turns words into the UIDs of things found in the given holders, how StripMatch
 * cuts naming words off typed input, and how three word-list helpers compare lists. The fixtures
 * build things from chosen aliases and qualifiers and keep a room whose contents have a known UID
 * order, so the tables can state exact results. Aliases, holders and flags have to be in place
 * before match is called. The word-list tests use plain strings and no fixture.
 */
#include "core/matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/world_fixture.h"
#include "text/space.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  for (auto w : text::SplitSpace(text)) out.emplace_back(w);
  return out;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& e : list) out += (out.empty() ? "" : "|") + e;
  return out;
}

// Things answering to exactly the words a test gives them.
class NamedThingsTest : public test::WorldTest {
 protected:
  // A thing named name in holder's In (when given) answering to its UID,
  // aliases and qualifiers.
  ThingPtr Thing(const ThingPtr& holder, std::string_view name,
                 std::initializer_list<std::string_view> aliases,
                 std::initializer_list<std::string_view> qualifiers = {}) {
    ThingPtr t = Make(name);
    for (auto a : aliases) t->Any.At(AnyKey::Alias).emplace_back(a);
    for (auto q : qualifiers) t->Any.At(AnyKey::Qualifier).emplace_back(q);
    if (holder) Put(t, holder);
    return t;
  }

  // A player in location's Who answering to its UID and alias, and to
  // PLAYER while no command of its own runs.
  ThingPtr Player(const ThingPtr& location, std::string_view alias) {
    // Made without a holder because Thing would put it in the location's In, while a player
    // belongs in Who.
    ThingPtr p = Thing(nullptr, alias, {alias});
    p->SetFlag(IsKey::Player);
    p->As.Set(AsKey::DynamicAlias, "PLAYER");
    Add(location->Who, p);
    p->Ref.Set(RefKey::Where, location);
    return p;
  }
};

// A location holding, in UID order, a red ball, a blue ball and a box.
class MatcherTest : public NamedThingsTest {
 protected:
  // Roles are handed out only after sorting, because UIDs need not sort in the order of creation:
  // as strings, #UID-10 comes before #UID-Z. Tests rely on red coming before blue.
  void SetUp() override {
    NamedThingsTest::SetUp();
    room = Make("a room", IsKey::Location);
    std::vector<ThingPtr> three = {Thing(room, "", {}), Thing(room, "", {}),
                                   Thing(room, "", {})};
    std::ranges::sort(three, {}, [](const ThingPtr& t) { return t->UID(); });
    red = three[0];
    blue = three[1];
    box = three[2];
    red->Any.At(AnyKey::Alias).push_back("BALL");
    red->Any.At(AnyKey::Qualifier).push_back("RED");
    blue->Any.At(AnyKey::Alias).push_back("BALL");
    blue->Any.At(AnyKey::Qualifier).push_back("BLUE");
    box->Any.At(AnyKey::Alias).push_back("BOX");
    box->SetFlag(IsKey::Container);
    names = {
        {"@red", red->UID()}, {"@blue", blue->UID()}, {"@box", box->UID()}};
  }

  // The expected list with "@red", "@blue", "@box" replaced by UIDs.
  std::vector<std::string> Expect(std::string_view text) {
    std::vector<std::string> out;
    // Without this, an empty text would yield one empty entry instead of none.
    if (text.empty()) return out;
    size_t start = 0;
    while (true) {
      size_t bar = text.find('|', start);
      // For the last entry bar is npos, and substr cuts the oversized count at the end of text.
      std::string e(text.substr(start, bar - start));
      out.push_back(names.contains(e) ? names[e] : e);
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    return out;
  }

  void TearDown() override {
    room = red = blue = box = nullptr;
    NamedThingsTest::TearDown();
  }

  ThingPtr room, red, blue, box;
  std::map<std::string, std::string> names;
};

// Neighbouring unmatched words come back as one entry, so GREEN FROG stays whole. Repeated results
// are dropped: FROG BALL FROG gives FROG once, then red. A qualifier that fits nothing does not
// stop its noun, so GREEN BALL gives GREEN and red.
TEST_F(MatcherTest, ResolvesPhrases) {
  struct Case {
    std::string words;
    // When true, only the last phrase is resolved and the words before it come back in remaining:
    // BALL BOX finds the box and leaves BALL.
    bool oneShot;
    std::string results;  // entries joined by "|"
    std::string remaining;
  };
  // A count past the end settles on the last match, so 9 BALL is blue, and an ordinal's ending
  // need not suit its number, so 2TN passes. 0 and 01 are ordinary unmatched words and BALL still
  // finds red, but 1X and a number too large for 64 bits come back alone, without a ball.
  const Case cases[] = {
      {"BALL", false, "@red", ""},
      {"RED BALL", false, "@red", ""},
      {"BLUE BALL", false, "@blue", ""},
      {"ALL BALL", false, "@red|@blue", ""},
      {"LAST BALL", false, "@blue", ""},
      {"1ST BALL", false, "@red", ""},
      {"2ND BALL", false, "@blue", ""},
      {"2 BALL", false, "@blue", ""},
      {"9 BALL", false, "@blue", ""},
      {"2TN BALL", false, "@blue", ""},
      {"3DR BALL", false, "@blue", ""},
      {"1ST BLUE BALL", false, "@blue", ""},
      {"GREEN BALL", false, "GREEN|@red", ""},
      {"GREEN FROG", false, "GREEN FROG", ""},
      {"FROG BALL FROG", false, "FROG|@red", ""},
      {"BALL BOX", false, "@red|@box", ""},
      {"BALL BALL", false, "@red", ""},
      {"ALL BALL BOX", false, "@red|@blue|@box", ""},
      {"BALL ALL BOX", false, "@red|@box", ""},
      {"1X BALL", false, "1X", ""},
      {"0 BALL", false, "0|@red", ""},
      {"01 BALL", false, "01|@red", ""},
      {"99999999999999999999 BALL", false, "99999999999999999999", ""},
      {"2ND", false, "2ND", ""},
      {"#UID-ZZ FROG", false, "#UID-ZZ FROG", ""},
      {"FROG #UID-ZZ", false, "FROG|#UID-ZZ", ""},
      {"BALL FROG", false, "@red|FROG", ""},
      {"APPLE BOX", true, "@box", "APPLE"},
      {"2ND APPLE BOX", true, "@box", "2ND|APPLE"},
      {"ALL BOX", true, "@box", ""},
      {"1X BOX", true, "1X", ""},
      {"BALL BOX", true, "@box", "BALL"},
      {"RED BALL", true, "@red", ""},
      {"2ND BALL", true, "@blue", ""},
      {"APPLE FROG", true, "FROG", "APPLE"},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = match(Words(c.words), std::vector<ThingPtr>{room}, c.oneShot);
    EXPECT_EQ(Expect(c.results), got.results)
        << "words: " << c.words << " oneShot: " << c.oneShot
        << " got: " << Joined(got.results);
    EXPECT_EQ(Expect(c.remaining), got.remaining)
        << "words: " << c.words << " oneShot: " << c.oneShot;
  }
}

TEST_F(MatcherTest, FindsThingsByUID) {
  auto got = match(std::vector<std::string>{blue->UID(), box->UID()},
                   std::vector<ThingPtr>{room}, false);
  EXPECT_THAT(got.results, ElementsAre(blue->UID(), box->UID()));
}

TEST_F(MatcherTest, AnyPicksEachMatchSometimes) {
  std::set<std::string> picked;
  // If both balls are equally likely, the chance that 200 draws miss one of them is 2 in 2 to the
  // power 200.
  for (int i = 0; i < 200; ++i) {
    auto got = match(Words("ANY BALL"), std::vector<ThingPtr>{room}, false);
    ASSERT_EQ(1u, got.results.size());
    picked.insert(got.results[0]);
  }
  EXPECT_EQ((std::set<std::string>{red->UID(), blue->UID()}), picked);
}

TEST_F(MatcherTest, CountsThingsReachableTwiceTwice) {
  std::vector<ThingPtr> twice = {room, room};
  // The room searched twice offers red, blue, red, blue, so the third is red. Counted once, the
  // balls would run out and the last one, blue, would be returned.
  EXPECT_THAT(match(Words("3RD BALL"), twice, false).results,
              ElementsAre(red->UID()));
  EXPECT_THAT(match(Words("ALL BALL"), twice, false).results,
              ElementsAre(red->UID(), blue->UID()));
}

TEST_F(MatcherTest, SearchesHoldersInOrder) {
  ThingPtr actor = Player(room, "BOB");
  ThingPtr mine = Thing(actor, "my ball", {"BALL"});
  mine->As.Set(AsKey::DynamicQualifier, "MY");
  EXPECT_THAT(match(Words("BALL"), {actor, room}, false).results,
              ElementsAre(mine->UID()));
  EXPECT_THAT(match(Words("BALL"), {room, actor}, false).results,
              ElementsAre(red->UID()));
  // The room comes first, but its balls lack MY, so the search goes on to the one the actor
  // carries.
  EXPECT_THAT(match(Words("MY BALL"), {room, actor}, false).results,
              ElementsAre(mine->UID()));
}

TEST_F(MatcherTest, BoundQualifierNeedsItsNoun) {
  ThingPtr den = Make("a den", IsKey::Location);
  // RED:BALL ties RED to the noun BALL. RED SPHERE still finds the thing by its other alias, but
  // RED comes back unmatched.
  ThingPtr sphere =
      Thing(den, "a red sphere", {"BALL", "SPHERE"}, {"RED:BALL"});
  std::vector<ThingPtr> where = {den};
  EXPECT_THAT(match(Words("RED BALL"), where, false).results,
              ElementsAre(sphere->UID()));
  EXPECT_THAT(match(Words("RED SPHERE"), where, false).results,
              ElementsAre("RED", sphere->UID()));
  EXPECT_THAT(match(Words("BLUE RED BALL"), where, false).results,
              ElementsAre("BLUE", sphere->UID()));
}

TEST_F(MatcherTest, SelfAndPlayerAliases) {
  ThingPtr bob = Player(room, "BOB");
  ThingPtr ann = Player(room, "ANN");
  bob->As.Set(AsKey::DynamicAlias, "SELF");  // bob's command is running
  std::vector<ThingPtr> where = {room, bob};
  EXPECT_THAT(match(Words("SELF"), where, false).results,
              ElementsAre(bob->UID()));
  // SELF took the place of PLAYER as bob's dynamic alias, so only ann still answers to PLAYER.
  EXPECT_THAT(match(Words("PLAYER"), where, false).results,
              ElementsAre(ann->UID()));
  EXPECT_THAT(match(Words("ANN"), where, false).results,
              ElementsAre(ann->UID()));
}

TEST_F(MatcherTest, CrowdedHolderHidesItsPlayers) {
  // Two players in Who stay below this size and can be found; the third reaches it and hides them
  // all.
  cfg.crowdSize = 3;
  ThingPtr bob = Player(room, "BOB");
  ThingPtr ann = Player(room, "ANN");
  std::vector<ThingPtr> where = {room};
  EXPECT_THAT(match(Words("ANN"), where, false).results,
              ElementsAre(ann->UID()));
  Player(room, "CID");
  EXPECT_THAT(match(Words("ANN"), where, false).results, ElementsAre("ANN"));
  // Not even by UID: unmatched, the UID joins the next unmatched word.
  EXPECT_THAT(
      match(std::vector<std::string>{ann->UID(), "FROG"}, where, false).results,
      ElementsAre(ann->UID() + " FROG"));
  EXPECT_THAT(match(Words("BOX"), where, false).results,
              ElementsAre(box->UID()));
  // Not even the actor finds itself there.
  bob->As.Set(AsKey::DynamicAlias, "SELF");
  EXPECT_THAT(match(Words("SELF"), where, false).results, ElementsAre("SELF"));
}

using StripMatchTest = NamedThingsTest;

// Articles, a count and a qualifier may lead up to the alias and are cut with it. With no naming
// words in front, the input stays whole, as in "hello bob". BIG is taken once, so "big big bob x"
// keeps the second. Several aliases in a row go together, but the comma in "Thomas," makes it a
// different word, which stays.
TEST_F(StripMatchTest, CutsTheNamingWordsOffTheFront) {
  ThingPtr bob = Thing(nullptr, "Bob", {"BOB"}, {"BIG"});
  ThingPtr tom = Thing(nullptr, "Tom", {"TOM", "THOMAS"}, {"TALL:TOM"});
  struct Case {
    ThingPtr what;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {bob, "the big Bob hello there", "hello there"},
      {bob, "2 Bob", ""},
      {bob, "Bob", ""},
      {bob, "bob   Hello   World ", "Hello World"},
      {bob, "to all the big bob hi", "hi"},
      {bob, "hello bob", "hello bob"},
      {bob, "big big bob x", "big bob x"},
      {bob, "the", ""},
      {bob, "", ""},
      {bob, "7th Bob The End", "The End"},
      {tom, "tall tom thomas hi", "hi"},
      {tom, "Tall Thomas, hi", "Thomas, hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, StripMatch(c.what, c.input)) << "input: " << c.input;
  }
}

// One shared word is enough, wherever it stands; an empty list shares nothing.
TEST(WordLists, Intersects) {
  struct Case {
    std::vector<std::string> have, want;
    bool want_result;
  };
  const Case cases[] = {
      {{}, {"HAND"}, false},
      {{"HAND"}, {}, false},
      {{"HAND", "HEAD"}, {"FOOT", "HEAD"}, true},
      {{"ADMIN"}, {"BUILDER", "ADMIN"}, true},
      {{"B", "A"}, {"C", "D"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want_result, intersects(c.have, c.want))
        << "have: " << Joined(c.have) << " want: " << Joined(c.want);
  }
}

// Counts matter and order does not: three HANDs in want are not met by two in have.
TEST(WordLists, Contains) {
  struct Case {
    std::vector<std::string> have, want;
    bool want_result;
  };
  const Case cases[] = {
      {{}, {"HAND"}, false},
      {{"HAND", "HAND", "HEAD"}, {"HAND", "HAND"}, true},
      {{"HAND", "HAND", "HEAD"}, {"HAND", "HAND", "HAND"}, false},
      {{"HEAD", "HAND", "HAND"}, {"HAND", "HEAD"}, true},
      {{"HAND", "HEAD"}, {"FOOT"}, false},
      {{"A", "C"}, {"B", "C"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want_result, contains(c.have, c.want))
        << "have: " << Joined(c.have) << " want: " << Joined(c.want);
  }
}

// Each word of want takes one equal word out of have, so one HAND out of two leaves the other. It
// is all or nothing: if one word is not found, had is false and rem holds as many words as have.
// An empty want also gives had false.
TEST(WordLists, Remainder) {
  struct Case {
    std::vector<std::string> have, want, rem;
    bool had;
  };
  const Case cases[] = {
      {{"HAND", "HAND", "HEAD"}, {"HAND"}, {"HAND", "HEAD"}, true},
      {{"HAND", "HAND", "HEAD"}, {"HAND", "HAND"}, {"HEAD"}, true},
      {{"HAND", "HAND", "HEAD"}, {"FOOT"}, {"HAND", "HAND", "HEAD"}, false},
      {{"HAND", "HAND", "HEAD"},
       {"HAND", "FOOT"},
       {"HAND", "HAND", "HEAD"},
       false},
      {{"HEAD", "HAND"}, {"HEAD"}, {"HAND"}, true},
      {{"HEAD", "HAND"}, {"HAND", "HEAD"}, {}, true},
      {{"HEAD", "HAND"}, {"HEAD", "TAIL"}, {"HAND", "HEAD"}, false},
      {{"HEAD", "HAND"}, {}, {"HEAD", "HAND"}, false},
      {{}, {"HAND"}, {}, false},
  };
  for (const auto& c : cases) {
    auto got = remainder(c.have, c.want);
    EXPECT_EQ(c.rem, got.rem)
        << "have: " << Joined(c.have) << " want: " << Joined(c.want);
    EXPECT_EQ(c.had, got.had)
        << "have: " << Joined(c.have) << " want: " << Joined(c.want);
  }
}

}  // namespace
}  // namespace tarnvel::core
