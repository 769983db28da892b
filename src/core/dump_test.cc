/*
 * Checks the tree text that dump writes and the wrapping done by simpleFold. The fixture builds
 * small worlds, dump renders them into a string, and Split cuts that into lines to compare. One
 * test pins a whole dump line by line; the others look for the lines or fragments that matter to
 * them. Pointers change between runs, so they are masked by Anonymous or matched by a pattern.
 */
#include "core/dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "text/format.h"

namespace tarnvel::core {
namespace {

using ::testing::ElementsAre;

// The newline that ends the text opens no further line: "a\nb\n" gives "a" and "b", and an empty
// text gives no lines at all.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // the loop stops.
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Object identities differ from run to run.
std::string Anonymous(std::string text) {
  RE2::GlobalReplace(&text, "0x[0-9a-f]+", "0x?");
  return text;
}

// The widths sit on the edge: "a b" is exactly 3 wide and stays whole, while "aa bb" needs 5 and
// splits at width 4.
TEST(SimpleFold, Cases) {
  struct Case {
    std::string s;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"", 10, {""}},
      {"   \t ", 10, {""}},
      {"one", 10, {"one"}},
      {"  a\t\tb  c ", 10, {"a b c"}},
      {"a b c", 3, {"a b", "c"}},
      {"aa bb cc dd", 5, {"aa bb", "cc dd"}},
      {"aa bb cc", 4, {"aa", "bb", "cc"}},
      // A word longer than the width stands alone and is not cut; when it
      // comes first, the line before it closes empty.
      {"ab abcdefgh cd", 4, {"ab", "abcdefgh", "cd"}},
      {"abcdefgh cd", 4, {"", "abcdefgh", "cd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, simpleFold(c.s, c.width)) << c.s << " / " << c.width;
  }
}

using DumpTest = test::GameTest;

// The tavern of the administrator's example: two flags, one exit east and an
// origin that no longer exists.
TEST_F(DumpTest, SmallLocationHasTheShapeOfTheExample) {
  ThingPtr tavern = Location("the tavern", "A warm tavern.");
  // Together with the location flag this sets two bits, so the Is line shows both the binary
  // digits and the joined names.
  tavern->SetFlag(IsKey::Start);
  ThingPtr street = Location("the street", "");
  Exit(tavern, RefKey::East, street);
  {
    // The inner scope drops the test's own pointer after Free. While a ThingPtr to the origin
    // lived, the weak reference could still be locked and the line would name the thing instead of
    // "nil".
    ThingPtr gone = NewThing();
    tavern->Ref.Set(RefKey::Origin, gone);
    gone->Free();
  }
  std::string out;
  // Passing true for last draws the root with "`- ", which is why the lines below it start with
  // three blanks and no bar.
  dump(*tavern, out, 80, "", true);
  const std::string& u = tavern->UID();
  // ElementsAre fixes the number and order of the lines, so a new section or a reordered one must
  // be added here too. The empty sections are expected as well, with "len: 0".
  EXPECT_THAT(
      Split(Anonymous(out)),
      ElementsAre(
          "`- 0x? *core.Thing - " + u + " (the tavern)",
          "   |- Is - 00000000000000000000100000100000 (Start|Location)",
          "   |- As - len: 3", "   |  |- [14] Description: \"A warm tavern.\"",
          "   |  |- [18] Name: \"the tavern\"",
          "   |  `- [27] UID: \"" + u + "\"", "   |- Any - len: 1",
          "   |  `- Alias:", "   |     `- [ 0] " + u, "   |- Events - len: 0",
          "   |- Int - len: 0", "   |- Ref - len: 2",
          "   |  |- [ 3] East: " + street->UID() + " (the street)",
          "   |  `- [12] Origin: nil", "   |- Who - len: 0",
          "   |- In - len: 0", "   `- Out - len: 0"));
}

TEST_F(DumpTest, IdentityIsTheThingsOwnAndTellsThingsApart) {
  ThingPtr a = Location("a", "");
  ThingPtr b = Location("b", "");
  std::string da, db;
  dump(*a, da, 80, "", true);
  dump(*b, db, 80, "", true);
  EXPECT_THAT(da, ::testing::StartsWith("`- " + text::Pointer(a.get()) +
                                        " *core.Thing - "));
  // Twenty characters cover the branch and the start of the pointer but end before the UID, so a
  // difference must come from the identity and not from the UID or the name.
  EXPECT_NE(Split(da)[0].substr(0, 20), Split(db)[0].substr(0, 20));
}

TEST_F(DumpTest, NestedThingsAreDumpedUnderTheirSection) {
  ThingPtr hall = Location("Hall", "");
  ThingPtr bob = Player("Bob", hall);
  ThingPtr box = Item("box", hall, IsKey::Container);
  ThingPtr ball = Item("ball", box);
  ThingPtr cup = Item("cup");
  // The cup is created without a place and put into Out by hand, so that all three sections hold
  // something: Bob in Who, the box in In and the cup in Out.
  Add(hall->Out, cup);
  std::string out;
  dump(*hall, out, 80, "", true);
  std::vector<std::string> heads;
  for (const std::string& line : Split(Anonymous(out))) {
    // Keeps the head lines alone, which is enough to show the nesting: the ball sits one level
    // below the box, and the cup has no bar to its left because Out is the last section.
    if (line.find("*core.Thing") != std::string::npos) heads.push_back(line);
  }
  EXPECT_THAT(
      heads,
      ElementsAre(
          "`- 0x? *core.Thing - " + hall->UID() + " (Hall)",
          "   |  `- 0x? *core.Thing - " + bob->UID() + " (Bob)",
          "   |  `- 0x? *core.Thing - " + box->UID() + " (a box)",
          "   |     |  `- 0x? *core.Thing - " + ball->UID() + " (a ball)",
          "      `- 0x? *core.Thing - " + cup->UID() + " (a cup)"));
  // Bob's fields hang under his head line inside the Who section.
  EXPECT_THAT(out, ::testing::HasSubstr("\n   |     |- Is - "));
  // These nine blanks belong to the cup: three below the hall, three below its Out section and
  // three below the cup itself. Each is the last of its level, so no bar remains.
  EXPECT_THAT(out, ::testing::HasSubstr("\n         `- Out - len: 0\n"));
}

TEST_F(DumpTest, LongTextWrapsUnderItsOpeningQuote) {
  const std::string words =
      "A long and winding description of a hall whose walls are hung with "
      "faded tapestries of hunts and battles long forgotten by everyone.";
  ThingPtr hall = Location("Hall", words);
  std::string out;
  dump(*hall, out, 80, "", true);
  std::vector<std::string> lines = Split(out);
  auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("Description: ") != std::string::npos;
  });
  ASSERT_NE(first, lines.end()) << out;
  // Column 27 here: 3 of indent, two branches of 3, 5 for the key, 11 for Description and 2 for
  // the colon and blank.
  const size_t quote = first->find('"');
  // Both quotes stand on the first line; the wrapped lines below carry none.
  EXPECT_EQ('"', first->back()) << *first;
  // Takes the text between the two quotes, hence 2 less than what is left from the opening quote
  // on.
  std::string rejoined = first->substr(quote + 1, first->size() - quote - 2);
  int continuations = 0;
  // The next field ends the walk, since its line has a ": " and the description has none.
  for (auto it = first + 1;
       it != lines.end() && it->find(": ") == std::string::npos; ++it) {
    // The nine characters spelled out are the indent and two bars; blanks fill the rest up to the
    // quote's column.
    EXPECT_EQ("   |  |  " + std::string(quote - 9, ' '), it->substr(0, quote))
        << *it;
    EXPECT_NE(' ', (*it)[quote]) << *it;
    EXPECT_LE(it->size(), 80u) << *it;
    // Wrapping swallowed one blank at each break, so one is put back.
    rejoined += " " + it->substr(quote);
    ++continuations;
  }
  // Without this, a text that never wrapped would pass the loop above with nothing checked.
  EXPECT_GE(continuations, 1) << out;
  // The quotes are not part of the wrapped room: 27 columns, 52 characters of text up to "walls"
  // and two quotes make 81.
  EXPECT_LE(first->size(), 81u) << *first;
  // Equality shows that no word was lost, cut or moved by the wrapping.
  EXPECT_EQ(words, rejoined);
}

TEST_F(DumpTest, LongListElementsWrapUnderTheirText) {
  ThingPtr goblin = Item("goblin", nullptr, IsKey::NPC);
  goblin->Any.Set(AnyKey::OnAction,
                  {"$ACT grins and waves a rusty knife about, muttering "
                   "threats in a tongue nobody here has ever understood.",
                   "SNEEZE"});
  std::string out;
  dump(*goblin, out, 60, "", true);
  // OnAction is the last list of the section, its first element not the
  // last of the list.
  EXPECT_THAT(out, ::testing::HasSubstr("\n   |  `- OnAction:\n"
                                        "   |     |- [ 0] $ACT grins"));
  // After the second bar come seven blanks: two finish the branch and five stand in for "[ 0] ",
  // so the text lines up with the element's first line.
  EXPECT_TRUE(RE2::PartialMatch(out, R"(\n   \|     \|       [a-z]+ )")) << out;
  EXPECT_THAT(out, ::testing::HasSubstr("\n   |     `- [ 1] SNEEZE\n"));
}

TEST_F(DumpTest, TimingsShowAsDurationsAndDates) {
  ThingPtr ball = Item("ball");
  ball->Int.Set(IntKey::ResetAfter, 60 * kSecond);
  ball->Int.Set(IntKey::ResetJitter, 2500 * kMilli);
  // Has digits below the millisecond, which must vanish from the duration but stay in the raw
  // number.
  ball->Int.Set(IntKey::ResetDueIn, 299'998'765'432);
  // Tue, 05 Mar 2024 14:02:09 UTC
  ball->Int.Set(IntKey::ResetDueAt, 1709647329'000'000'000);
  // The extra 123 ms must not show in the date, which has whole seconds.
  ball->Int.Set(IntKey::Created, 1709647329'123'000'000);
  ball->Int.Set(IntKey::HealthCurrent, 7);
  // A name with a duration ending but the value zero must print as a plain 0.
  ball->Int.Set(IntKey::ActionAfter, 0);
  std::string out;
  dump(*ball, out, 80, "", true);
  // IsSupersetOf ignores order and further lines, so the other sections need not be spelled out
  // here.
  EXPECT_THAT(Split(out),
              ::testing::IsSupersetOf({
                  "   |- Int - len: 7",
                  "   |  |- ActionAfter: 0",
                  "   |  |- ResetAfter: 1m0s (60000000000)",
                  "   |  |- ResetJitter: 2.5s (2500000000)",
                  "   |  |- ResetDueAt: Mar  5 14:02:09 (1709647329000000000)",
                  "   |  |- ResetDueIn: 4m59.998s (299998765432)",
                  "   |  |- Created: Tue, 05 Mar 2024 14:02:09 +0000 "
                  "(1709647329123000000)",
                  "   |  `- HealthCurrent: 7",
              }))
      << out;
}

TEST_F(DumpTest, PendingEventShowsItsTimerAndWhenItIsDue) {
  ThingPtr ball = Item("ball");
  ball->Int.Set(IntKey::ResetAfter, 90 * kSecond);
  ball->Schedule(EventKey::Reset);
  std::string out;
  dump(*ball, out, 80, "", true);
  // Stops here if nothing was scheduled, as the patterns below would then fail less clearly.
  ASSERT_EQ(1u, ball->Event.size()) << out;
  EXPECT_THAT(out, ::testing::HasSubstr("   |- Events - len: 1\n"
                                        "   |  `- Reset: 0x"));
  // The due date depends on the clock, so its shape alone is matched, with a blank allowed before
  // a one-digit day. The remaining time must be exactly the 90 seconds set above.
  EXPECT_TRUE(RE2::PartialMatch(
      out,
      R"(`- Reset: 0x[0-9a-f]+, at: [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d, in: 1m30s\n)"))
      << out;
}

}  // namespace
}  // namespace tarnvel::core
