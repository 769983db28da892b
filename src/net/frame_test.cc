/*
 * Checks the frame decoder and the frame builders against hand-built bytes. Client plays the
 * browser and can also write frames a browser would not send: unmasked, with reserved bits, or
 * with a longer length form than needed. Decode runs those bytes through a fresh decoder, whole or
 * one byte at a time, and the table tests do both, so that a result depending on where the input
 * is split shows up. Tests about state kept between calls use a FrameDecoder directly.
 */
#include "net/frame.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::net {
namespace {

// Serves as both the frame cap and the message cap. Being above 125, it can be crossed only by
// frames with an extended length.
constexpr std::size_t kCap = 256;

// k16 and k64 force a longer form than the payload may need, which is how the tests produce
// lengths the decoder must refuse.
enum class Len { kShortest, k16, k64 };

// A frame as a browser sends it: masked with the key 1 2 3 4 unless masked
// is false; the length written in the form asked for.
std::string Client(bool fin, std::uint8_t opcode, std::string_view payload,
                   Len form = Len::kShortest, bool masked = true,
                   std::uint8_t rsv = 0) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | rsv | opcode);
  unsigned char m = masked ? 0x80 : 0;
  std::size_t n = payload.size();
  // With kShortest, up to 125 bytes go in the length byte, up to 65535 in the 16-bit form and the
  // rest in the 64-bit form. A payload over 65535 bytes gets the 64-bit form even when k16 is
  // asked for.
  if (form == Len::kShortest && n < 126) {
    f += static_cast<char>(m | n);
  } else if (form == Len::k64 || n > 0xFFFF) {
    f += static_cast<char>(m | 127);
    for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
  } else {
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  }
  const unsigned char key[4] = {1, 2, 3, 4};
  if (masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i) {
    // The key repeats every four bytes from the start of the payload, so byte 5 is masked with
    // key[1], the value 2.
    f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  }
  return f;
}

std::string Binary(std::string_view p) { return Client(true, 0x2, p); }

struct Decoded {
  std::string data;
  std::vector<Control> controls;
  std::optional<FrameError> error;
};

// When fed byte by byte, the error kept is the one from the last call. An error raised early is
// therefore seen here only because Feed returns it again for every later byte.
Decoded Decode(std::string_view in, bool byteByByte) {
  FrameDecoder d(kCap, kCap);
  Decoded out;
  if (!byteByByte) {
    out.error = d.Feed(in, out.data, out.controls);
    return out;
  }
  for (char c : in) {
    out.error = d.Feed(std::string_view(&c, 1), out.data, out.controls);
  }
  return out;
}

std::string Names(const std::vector<Control>& cs) {
  std::string s;
  for (const auto& c : cs) {
    // The opcode is printed in decimal, so a pong without payload reads "10:;" and a ping carrying
    // hi reads "9:hi;".
    s += fmt::format("{}:{};", static_cast<int>(c.opcode), c.payload);
  }
  return s;
}

TEST(FrameDecoder, DeliversPayloadOfAcceptedFramesSplitAnywhere) {
  std::string big(200, 'x');
  struct Case {
    std::string name;
    std::string in;
    std::string data;
    std::string controls;
  };
  // Strings holding a zero byte are built with an explicit length, since a plain literal would end
  // at the zero. The row with data after the close expects that data to be dropped without an
  // error.
  const Case cases[] = {
      {"one binary frame", Binary("look\r\n"), "look\r\n", ""},
      {"empty frame", Binary(""), "", ""},
      {"two frames", Binary("n\r\n") + Binary("s\r\n"), "n\r\ns\r\n", ""},
      {"fragmented",
       Client(false, 0x2, "lo") + Client(false, 0x0, "o") +
           Client(true, 0x0, "k"),
       "look", ""},
      {"ping between fragments",
       Client(false, 0x2, "lo") + Client(true, 0x9, "hi") +
           Client(true, 0x0, "ok"),
       "look", "9:hi;"},
      {"pong ignored but reported", Client(true, 0xA, "") + Binary("a"), "a",
       "10:;"},
      {"16-bit length", Client(true, 0x2, big, Len::k16), big, ""},
      {"bytes with the top bit and a zero",
       Binary(std::string("\xff\xfa\x1f\x00\x50\xff\xf0", 7)),
       std::string("\xff\xfa\x1f\x00\x50\xff\xf0", 7), ""},
      {"close ends the stream",
       Binary("a") + Client(true, 0x8, "\x03\xe8") + Binary("never"), "a",
       "8:\x03\xe8;"},
      {"close without a code", Client(true, 0x8, ""), "", "8:;"},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(c.name + (split ? " byte by byte" : " whole"));
      Decoded d = Decode(c.in, split);
      EXPECT_FALSE(d.error.has_value()) << d.error->reason;
      EXPECT_EQ(c.data, d.data);
      EXPECT_EQ(c.controls, Names(d.controls));
    }
  }
}

TEST(FrameDecoder, RefusesFramesThePeerMayNotSend) {
  std::string over(kCap + 1, 'x');
  // 129 bytes pass the frame cap of 256, but two such fragments add up to 258 and break the
  // message cap.
  std::string half(kCap / 2 + 1, 'x');
  struct Case {
    std::string name;
    std::string in;
    std::uint16_t code;
  };
  // Where a length is under test, the form is chosen so that one rule fails: 257 bytes in 16 bits
  // is properly encoded and refused for its size, while 200 bytes in 64 bits is refused for its
  // encoding. The last row is a bare 14-byte header: 2 bytes, 8 of length and 4 of mask.
  const Case cases[] = {
      {"unmasked", Client(true, 0x2, "look", Len::kShortest, false), 1002},
      {"reserved bit", Client(true, 0x2, "a", Len::kShortest, true, 0x40),
       1002},
      {"unknown opcode", Client(true, 0x3, "a"), 1002},
      {"unknown control opcode", Client(true, 0xB, "a"), 1002},
      {"text", Client(true, 0x1, "look"), 1003},
      {"fragmented ping", Client(false, 0x9, "a"), 1002},
      {"control too long", Client(true, 0x9, std::string(126, 'p'), Len::k16),
       1002},
      {"close with one byte", Client(true, 0x8, "\x03"), 1002},
      {"continuation first", Client(true, 0x0, "a"), 1002},
      {"new message inside fragments",
       Client(false, 0x2, "a") + Client(true, 0x2, "b"), 1002},
      {"frame over the cap", Client(true, 0x2, over, Len::k16), 1009},
      {"message over the cap",
       Client(false, 0x2, half) + Client(true, 0x0, half), 1009},
      {"16-bit length of a short payload", Client(true, 0x2, "abc", Len::k16),
       1002},
      {"64-bit length of a short payload", Client(true, 0x2, "abc", Len::k64),
       1002},
      {"64-bit length of a 16-bit one",
       Client(true, 0x2, std::string(200, 'x'), Len::k64), 1002},
      {"64-bit length top bit",
       std::string("\x82\xff\x80\0\0\0\0\0\0\x01\x01\x02\x03\x04", 14), 1002},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(c.name + (split ? " byte by byte" : " whole"));
      Decoded d = Decode(c.in, split);
      ASSERT_TRUE(d.error.has_value());
      EXPECT_EQ(c.code, d.error->code);
      EXPECT_FALSE(d.error->reason.empty());
    }
  }
}

// A close ends the session with the page's own code when it is one a peer
// may send; any other code fails the connection with 1002, and a reason
// that is not UTF-8 with 1007.
TEST(FrameDecoder, ChecksTheCodeAndReasonOfAClose) {
  auto code = [](std::uint16_t c) {
    // The braces make a string of exactly two characters, high byte first, so code(0) keeps both
    // of its zero bytes.
    return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  };
  struct Case {
    std::string payload;
    std::uint16_t refusedWith;  // 0: taken
  };
  // Codes are taken from both sides of the gaps in the permitted ranges, such as 1003 and 1004,
  // 1014 and 1015, 2999 and 3000. The three bad reasons are a byte that never occurs in UTF-8, a
  // sequence cut short and an overlong encoding.
  const Case cases[] = {
      {"", 0},
      {code(1000), 0},
      {code(1001), 0},
      {code(1003), 0},
      {code(1007), 0},
      {code(1011), 0},
      {code(1014), 0},
      {code(3000), 0},
      {code(4999), 0},
      {code(1000) + "bye \xe2\x9c\x93", 0},
      {code(0), 1002},
      {code(999), 1002},
      {code(1004), 1002},
      {code(1005), 1002},
      {code(1006), 1002},
      {code(1015), 1002},
      {code(1016), 1002},
      {code(2999), 1002},
      {code(5000), 1002},
      {code(65535), 1002},
      {code(1000) + "\xff", 1007},
      {code(1000) + "cut \xe2\x9c", 1007},
      {code(1000) + "\xc0\xaf", 1007},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.payload) +
                   (split ? " byte by byte" : " whole"));
      Decoded d = Decode(Client(true, 0x8, c.payload), split);
      if (c.refusedWith == 0) {
        EXPECT_FALSE(d.error.has_value()) << d.error->reason;
        ASSERT_EQ(1u, d.controls.size());
        EXPECT_EQ(c.payload, d.controls[0].payload);
      } else {
        ASSERT_TRUE(d.error.has_value());
        EXPECT_EQ(c.refusedWith, d.error->code);
        // The code and reason are checked before the frame is handed over, so a refused close is
        // not reported as a control frame as well.
        EXPECT_TRUE(d.controls.empty());
      }
    }
  }
}

TEST(FrameDecoder, RefusesAnOversizedFrameFromItsHeaderAlone) {
  FrameDecoder d(kCap, kCap);
  std::string frame = Client(true, 0x2, std::string(1 << 20, 'x'));
  std::string data;
  std::vector<Control> controls;
  // A payload of 1 << 20 bytes needs the 64-bit length, which makes the header 2 + 8 + 4 = 14
  // bytes. No payload byte is fed, so the refusal can come from the header alone.
  auto e = d.Feed(std::string_view(frame).substr(0, 14), data, controls);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(kCloseTooBig, e->code);
  EXPECT_TRUE(data.empty());
}

TEST(FrameDecoder, StaysFailedAfterAnError) {
  FrameDecoder d(kCap, kCap);
  std::string data;
  std::vector<Control> controls;
  ASSERT_TRUE(d.Feed(Client(true, 0x1, "a"), data, controls).has_value());
  // This frame is valid on its own. It must still get the text frame's code, and its payload must
  // not reach data.
  auto again = d.Feed(Binary("ok"), data, controls);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(kCloseUnsupportedData, again->code);
  EXPECT_TRUE(data.empty());
}

TEST(FrameDecoder, MessageCapCountsAcrossFragmentsAndResetsAfterTheLast) {
  FrameDecoder d(kCap, kCap);
  std::string data;
  std::vector<Control> controls;
  std::string most(kCap - 1, 'x');
  // 255 + 1 bytes reach the cap of 256 exactly, which is allowed. The third frame passes only if
  // the count was reset: otherwise it would be 256 + 255 = 511. Those 511 bytes are also the total
  // delivered, 2 * 256 - 1.
  EXPECT_FALSE(d.Feed(Client(false, 0x2, most, Len::k16), data, controls));
  EXPECT_FALSE(d.Feed(Client(true, 0x0, "y"), data, controls));
  EXPECT_FALSE(d.Feed(Client(true, 0x2, most, Len::k16), data, controls));
  EXPECT_EQ(2 * kCap - 1, data.size());
}

TEST(FrameHeader, UsesTheShortestLengthForm) {
  struct Case {
    std::size_t length;
    std::string want;
  };
  // The lengths sit on both sides of each change of form: 125 and 126, 65535 and 65536. The first
  // byte, 82, is the final bit plus the binary opcode.
  const Case cases[] = {
      {0, std::string("\x82\x00", 2)},
      {125, "\x82\x7d"},
      {126, std::string("\x82\x7e\x00\x7e", 4)},
      {65535, "\x82\x7e\xff\xff"},
      {65536, std::string("\x82\x7f\0\0\0\0\0\x01\0\0", 10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, FrameHeader(Opcode::kBinary, c.length)) << c.length;
  }
}

TEST(ControlFrames, CloseCarriesItsCodeAndPongItsPayload) {
  EXPECT_EQ("\x88\x02\x03\xe8", CloseFrame(kCloseNormal));
  EXPECT_EQ("\x8a\x02hi", ControlFrame(Opcode::kPong, "hi"));
  // 03 E8 is 3 * 256 + 232 = 1000, and 03 F1 is 1009. Whatever follows the two bytes is the reason
  // and does not affect the code.
  EXPECT_EQ(1000, CloseCode("\x03\xe8"));
  EXPECT_EQ(1009, CloseCode("\x03\xf1reason"));
  EXPECT_FALSE(CloseCode("").has_value());
}

}  // namespace
}  // namespace tarnvel::net
