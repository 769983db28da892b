/*
 * Checks the GMCP code from bytes to client wishes. The Frame cases compare whole messages byte
 * for byte and read each name back with FrameName; the Parse cases split bodies and refuse broken
 * ones. The Supports tests build a Message with msg, hand it to Handle, and look at the effect
 * through Covers, Client and Version.
 */
#include "gmcp/gmcp.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel::gmcp {
namespace {

using nlohmann::json;

// The start and end bytes are spelled out here, not taken from kOption, so a change of that
// constant fails the tests.
std::string framed(std::string_view inner) {
  return std::string("\xff\xfa\xc9", 3) + std::string(inner) +
         std::string("\xff\xf0", 2);
}

TEST(Frame, WritesTheNameAndTheDataAsJsonInASubnegotiation) {
  struct Case {
    const char* what;
    std::string name;
    json data;
    std::string want;
  };
  // Braces around pairs that begin with a string make a JSON object. Its keys are written in
  // sorted order, so the wanted text is fixed.
  const Case cases[] = {
      {"numbers", "Char.Vitals", json{{"hp", 25}, {"maxhp", 30}},
       R"(Char.Vitals {"hp":25,"maxhp":30})"},
      {"quotes and backslashes", "Comm.Channel.Text",
       json{{"text", "he said \"hi\" \\o/"}},
       R"(Comm.Channel.Text {"text":"he said \"hi\" \\o/"})"},
      {"control characters", "Comm.Channel.Text",
       json{{"text", std::string("a\x1b[31mb\r\n\t\x01", 11)}},
       R"(Comm.Channel.Text {"text":"a\u001b[31mb\r\n\t\u0001"})"},
      {"UTF-8 kept as it is", "Room.Info",
       json{{"name", "Caf\xc3\xa9 \xe2\x90\xa0 \xf0\x9f\x8d\xb5"}},
       "Room.Info {\"name\":\"Caf\xc3\xa9 \xe2\x90\xa0 \xf0\x9f\x8d\xb5\"}"},
      {"bytes that are not UTF-8 replaced", "Char.Name",
       json{{"name", std::string("a\xff\xc3z", 4)}},
       "Char.Name {\"name\":\"a\xef\xbf\xbd\xef\xbf\xbdz\"}"},
      {"nested objects", "Room.Info",
       json{{"exits", json{{"n", 12}, {"s", 7}}}},
       R"(Room.Info {"exits":{"n":12,"s":7}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = Frame(c.name, c.data);
    EXPECT_EQ(framed(c.want), got);
    // The only 255 bytes are the two of IAC SB and IAC SE.
    EXPECT_EQ(2, std::count(got.begin(), got.end(), '\xff'));
    EXPECT_EQ(std::optional<std::string_view>(c.name), FrameName(got));
  }
}

TEST(FrameName, IsNothingForOrdinaryText) {
  // The third text has the right start but no IAC SE; its length of 17 is 3 bytes of start and 14
  // of text.
  for (std::string_view text :
       {std::string_view("Char.Vitals {}"), std::string_view("\x1b[0mhello"),
        std::string_view("\xff\xfa\xc9"
                         "Char.Vitals {}",
                         17),
        std::string_view("")}) {
    EXPECT_FALSE(FrameName(text).has_value()) << text;
  }
}

TEST(Parse, SplitsNameAndDataAndRefusesBadJson) {
  struct Case {
    std::string body;
    bool ok;
    std::string name;
    json data;
  };
  // Without a space there is no data, and null is the result. After a space JSON must follow, so
  // an empty rest is refused; a leading space leaves the name empty.
  const Case cases[] = {
      {R"(Core.Hello {"client":"Mudlet","version":"4.17"})", true, "Core.Hello",
       json{{"client", "Mudlet"}, {"version", "4.17"}}},
      {R"(Core.Supports.Set ["Char 1", "Room 1"])", true, "Core.Supports.Set",
       json{"Char 1", "Room 1"}},
      {"Core.Ping", true, "Core.Ping", json()},
      {"Core.Ping ", false, "", json()},
      {R"(Core.Hello {"client":)", false, "", json()},
      {R"( {"a":1})", false, "", json()},
      {"", false, "", json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto m = Parse(c.body);
    ASSERT_EQ(c.ok, m.has_value());
    if (!m) continue;
    EXPECT_EQ(c.name, m->name);
    EXPECT_EQ(c.data, m->data);
  }
}

Message msg(std::string name, json data) {
  return Message{std::move(name), std::move(data)};
}

TEST(Supports, FollowsSetAddAndRemoveWithoutRegardToCase) {
  Supports s;
  EXPECT_FALSE(s.Covers("Char.Vitals"));
  EXPECT_TRUE(s.Handle(msg("Core.Supports.Set", json{"Char 1", "room 1"})));
  EXPECT_TRUE(s.Covers("Char.Vitals"));
  EXPECT_TRUE(s.Covers("CHAR.NAME"));
  EXPECT_TRUE(s.Covers("Room.Info"));
  EXPECT_FALSE(s.Covers("Comm.Channel.Text"));
  // A shared beginning is not enough: charm.info is tried, then charm, and neither is the stored
  // char.
  EXPECT_FALSE(s.Covers("Charm.Info"));

  EXPECT_TRUE(s.Handle(msg("core.supports.add", json{"Comm.Channel 1"})));
  EXPECT_TRUE(s.Covers("Comm.Channel.Text"));
  EXPECT_FALSE(s.Covers("Comm.Other"));

  // Remove needs no version: an entry is cut at its first space, and "Room" has none.
  EXPECT_TRUE(s.Handle(msg("Core.Supports.Remove", json{"Room"})));
  EXPECT_FALSE(s.Covers("Room.Info"));
  EXPECT_TRUE(s.Covers("Char.Vitals"));

  // Set replaces everything asked for before.
  EXPECT_TRUE(s.Handle(msg("Core.Supports.Set", json{"Char.Vitals 1"})));
  EXPECT_TRUE(s.Covers("Char.Vitals"));
  EXPECT_FALSE(s.Covers("Char.Name"));
  EXPECT_FALSE(s.Covers("Comm.Channel.Text"));
}

TEST(Supports, IgnoresWhatHasNotTheExpectedShape) {
  Supports s;
  ASSERT_TRUE(s.Handle(msg("Core.Supports.Set", json{"Char 1"})));
  EXPECT_FALSE(s.Handle(msg("Core.Supports.Set", json{{"Char", 1}})));
  // Parentheses make a plain JSON string, where braces would make an array of one.
  EXPECT_FALSE(s.Handle(msg("Core.Supports.Add", json("Room 1"))));
  EXPECT_FALSE(s.Handle(msg("Char.Vitals", json::array())));
  EXPECT_FALSE(s.Handle(msg("Core.Hello", json::array())));
  // True because the list is an array, although three entries are passed over: a number, an empty
  // string, and one with nothing before its space.
  EXPECT_TRUE(s.Handle(msg("Core.Supports.Add", json{1, "", " 1", "Room 1"})));
  EXPECT_TRUE(s.Covers("Char.Vitals"));
  EXPECT_TRUE(s.Covers("Room.Info"));
  // One character over kMaxName: the list is accepted, the name is not kept.
  EXPECT_TRUE(s.Handle(msg("Core.Supports.Add", json{std::string(65, 'x')})));
  EXPECT_FALSE(s.Covers(std::string(65, 'x')));
}

TEST(Supports, KeepsABoundedNumberOfPackages) {
  Supports s;
  json many = json::array();
  for (int i = 0; i < 100; ++i) many.push_back("P" + std::to_string(i) + " 1");
  ASSERT_TRUE(s.Handle(msg("Core.Supports.Set", many)));
  // No name has a dot, so each matches only its own entry, and the count equals the packages kept:
  // 64 of 100.
  int covered = 0;
  for (int i = 0; i < 100; ++i) covered += s.Covers("P" + std::to_string(i));
  EXPECT_EQ(static_cast<int>(Supports::kMaxPackages), covered);
}

TEST(Supports, RemembersTheClientOfCoreHello) {
  Supports s;
  // The version is a number, not a string, so it reads as empty without failing the message.
  EXPECT_TRUE(s.Handle(
      msg("Core.Hello", json{{"client", "TinTin++"}, {"version", 2}})));
  EXPECT_EQ("TinTin++", s.Client());
  EXPECT_EQ("", s.Version());
}

}  // namespace
}  // namespace tarnvel::gmcp
