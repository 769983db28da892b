/*
 * Checks the exact bytes of a frame, then the exact order and text of the variable list.
 */
#include "telnet/mssp.h"

#include <gtest/gtest.h>

namespace tarnvel::telnet {
namespace {

TEST(MsspFrame, MarksEachNameAndValueAndDropsTheBytesThatWouldEndIt) {
  // Bytes 1, 2, 255 and NUL each occur once, in a name or a value. The value with the NUL needs an
  // explicit length, as a plain literal would be cut off there.
  const std::string got = MsspFrame({{"NAME", "Tarn\x01vel\xff"},
                                     {"PLAYERS", "3"},
                                     {"WEB\x02SITE", std::string("a\0b", 3)}});
  // The literal is split where a hex digit follows an escape: unsplit, \x02 before "ab" would be
  // read as the single escape \x02ab.
  EXPECT_EQ(std::string("\xff\xfa\x46"
                        "\x01NAME\x02Tarnvel"
                        "\x01PLAYERS\x02"
                        "3"
                        "\x01WEBSITE\x02"
                        "ab\xff\xf0"),
            got);
}

TEST(MsspVariables, ListsWhatListingSitesReadInOrder) {
  MsspFacts f;
  f.name = "Tarnvel Test";
  f.contact = "admin@example.org";
  f.website = "https://example.org/";
  f.language = "English";
  f.location = "Germany";
  f.version = "0.1.0";
  f.port = "4001";
  f.players = 12;
  f.started = 1798000000;
  f.areas = 3;
  f.rooms = 57;
  // MsspVariable defines no operator==, so the variables are copied into pairs, which can be
  // compared.
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : MsspVariables(f)) got.emplace_back(v.name, v.value);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"NAME", "Tarnvel Test"},
      {"PLAYERS", "12"},
      {"UPTIME", "1798000000"},
      {"CODEBASE", "Tarnvel 0.1.0"},
      {"CONTACT", "admin@example.org"},
      {"PORT", "4001"},
      {"WEBSITE", "https://example.org/"},
      {"LANGUAGE", "English"},
      {"LOCATION", "Germany"},
      {"CREATED", "2026"},
      {"CRAWL DELAY", "-1"},
      {"AREAS", "3"},
      {"ROOMS", "57"},
  };
  // Comparing whole vectors also catches a missing, extra or misplaced variable.
  EXPECT_EQ(want, got);
}

}  // namespace
}  // namespace tarnvel::telnet
