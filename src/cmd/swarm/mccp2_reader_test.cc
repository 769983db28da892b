/*
 * Feeds hand-built byte streams to the reader in pieces of different sizes and checks the output,
 * the stream counts and the error state.
 */
#include "cmd/swarm/mccp2_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/swarm/test_util.h"

namespace tarnvel::swarm {
namespace {

using testing::Deflated;

const std::string kStart = "\xff\xfa\x56\xff\xf0";

// Feeds bytes in pieces of the given size; returns what they carry.
std::string ReadInPieces(Mccp2Reader& r, std::string_view bytes,
                         std::size_t piece) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    EXPECT_TRUE(r.Feed(bytes.substr(i, piece), out)) << r.Error();
  }
  return out;
}

TEST(Mccp2Reader, ReadsPlainBytesThenTheStreamThenPlainBytesInAnyPieces) {
  // These last two bytes are held back as a possible marker, then must still come out as plain
  // data when the real marker follows.
  const std::string before = "\xff\xfb\x56probe\xff\xfa";  // a marker's start
  const std::string inside = "hello, \xff\xfa\x56 world";
  const std::string after = "after";
  const std::string wire = before + kStart +
                           Deflated({inside, "more", "end"}, true) + after +
                           kStart + Deflated({"again"}, false);
  // The sizes fall below, at and above the marker's five bytes, so the marker gets cut at
  // different places.
  for (std::size_t piece : {1, 2, 4, 5, 6, 9, 4096}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Mccp2Reader r;
    EXPECT_EQ(before + inside + "moreend" + after + "again",
              ReadInPieces(r, wire, piece));
    // Both streams start but only the first is finished, so the reader is still inflating at the
    // end.
    EXPECT_EQ(2, r.Starts());
    EXPECT_EQ(1, r.Ends());
    EXPECT_TRUE(r.Inflating());
  }
}

TEST(Mccp2Reader, WithoutAMarkerEveryByteIsAsItIs) {
  const std::string wire = "plain \xff\xfa\x56\xff text \xff\xfa";
  Mccp2Reader r;
  std::string got = ReadInPieces(r, wire, 3);
  // A possible start of a marker waits for the bytes after it.
  EXPECT_EQ(wire.substr(0, wire.size() - 2), got);
  // The two held bytes followed by "\xff\xf9" cannot form a marker, so all four are released
  // together.
  EXPECT_EQ("\xff\xfa\xff\xf9", r.Feed("\xff\xf9"));
  EXPECT_EQ(0, r.Starts());
}

TEST(Mccp2Reader, ACorruptStreamIsAnErrorThatStays) {
  Mccp2Reader r;
  std::string out;
  EXPECT_FALSE(r.Feed(kStart + "\xff\xff\xff\xff not zlib", out));
  EXPECT_NE("", r.Error());
  // The error persists: this call reads nothing, and out stays empty.
  EXPECT_FALSE(r.Feed("more", out));
  EXPECT_EQ("", out);
}

}  // namespace
}  // namespace tarnvel::swarm
