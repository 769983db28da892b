#include "text/fold.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/format.h"
#include "text/utf8.h"

namespace tarnvel::text {
namespace {

const std::string kHard = "\xe2\x90\xa0";  // U+2420 SYMBOL FOR SPACE

struct Case {
  std::string in;
  int width;
  std::string want;
};

void ExpectFolds(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.want), Quote(Fold(c.in, c.width)))
        << "input: " << Quote(c.in) << " width: " << c.width;
  }
}

TEST(Fold, BreaksAtTheLastSpaceThatFits) {
  ExpectFolds({
      {"", 7, ""},
      {"aaa bbb ccc", 7, "aaa bbb\r\nccc"},
      {"aaa bbbb ccc", 7, "aaa\r\nbbbb\r\nccc"},
      {"aaa bbb   ", 6, "aaa\r\nbbb"},
      {"aaa bbb", 7, "aaa bbb"},
      {"aaa bbb", 3, "aaa\r\nbbb"},
      {"a b c d e f", 3, "a b\r\nc d\r\ne f"},
      {"one two three four five", 9, "one two\r\nthree\r\nfour five"},
  });
}

TEST(Fold, KeepsIndentationOnTheFirstLineOnly) {
  ExpectFolds({
      {"  indented text here", 10, "  indented\r\ntext here"},
      {"  a b", 10, "  a b"},
      {"a\n  b c d", 4, "a\r\n  b\r\nc d"},
      {"    ", 10, "    "},
      {"   ", 2, "  "},  // indentation that fills a line: the rest goes
  });
}

TEST(Fold, CollapsesAndTrimsSpaces) {
  ExpectFolds({
      {"a    b", 0, "a b"},
      {"abc   ", 0, "abc"},
      {"abc\n", 0, "abc\r\n"},
      {"abc\n   ", 0, "abc\r\n   "},
      {"abc \nd", 0, "abc \r\nd"},  // a space before a line feed stays
      {"ab ", 3, "ab"},
      {"abc   def", 3, "abc\r\ndef"},  // a full line: spaces at the break go
      {"abc   ", 3, "abc"},
      {"a    b", -5, "a b"},
  });
}

TEST(Fold, SpacesAtABreakVanish) {
  ExpectFolds({
      {"aaa bbb  ccc", 5, "aaa\r\nbbb\r\nccc"},
      {"aaa bbb  ccccc", 5, "aaa\r\nbbb\r\nccccc"},
      {"The end.  Next one", 10, "The end.\r\nNext one"},
      {"aaaa  bbbb", 3, "aaaa\r\nbbbb"},
      {"abcdefghijkl   ", 5, "abcdefghijkl"},
      {"ab abcdefghijkl ", 5, "ab\r\nabcdefghijkl"},
      {"ab c" + kHard + " ", 3, "ab\r\nc  "},
  });
}

TEST(Fold, NeverSplitsAWordLongerThanTheWidth) {
  ExpectFolds({
      {"abcdefghijkl mn", 5, "abcdefghijkl\r\nmn"},
      {"abcdefghijkl", 5, "abcdefghijkl"},
      {"ab abcdefghijkl cd", 5, "ab\r\nabcdefghijkl\r\ncd"},
      {"  abcdefghijkl", 5, "  abcdefghijkl"},
      {"abc de", 1, "abc\r\nde"},
      {"a b", 1, "a\r\nb"},
      {"a b c", 0, "a b c"},
  });
}

TEST(Fold, ControlSequencesTakeNoWidth) {
  ExpectFolds({
      {"\x1b[31mred\x1b[0m text", 4, "\x1b[31mred\x1b[0m\r\ntext"},
      {"\x1b[1;33mab\x1b[0m cd", 5, "\x1b[1;33mab\x1b[0m cd"},
      {"ab \x1b[32mcd", 2, "ab\r\n\x1b[32mcd"},
      // Only ESC "[" opens a sequence: ESC "7" counts as two characters.
      {"\x1b"
       "7ab cd",
       4,
       "\x1b"
       "7ab\r\ncd"},
  });
}

TEST(Fold, CountsCodePointsNotBytes) {
  ExpectFolds({
      {"h\xc3\xa9llo w\xc3\xb6rld", 5, "h\xc3\xa9llo\r\nw\xc3\xb6rld"},
      {"h\xc3\xa9llo w\xc3\xb6rld", 11, "h\xc3\xa9llo w\xc3\xb6rld"},
      // A combining acute accent adds no width.
      {"e\xcc\x81"
       "e\xcc\x81"
       "e\xcc\x81 ab",
       6,
       "e\xcc\x81"
       "e\xcc\x81"
       "e\xcc\x81 ab"},
      // DEL takes no width; a lone ESC, a tab and a carriage return do.
      {"ab\x7f cd", 5, "ab\x7f cd"},
      {"ab\x1b cd", 5, "ab\x1b\r\ncd"},
      {"a\tb cd", 4, "a\tb\r\ncd"},
      {"ab\r cd", 5, "ab\r\r\ncd"},
  });
}

TEST(Fold, HardSpaceNeverBreaks) {
  ExpectFolds({
      {"a" + kHard + "b c", 3, "a b\r\nc"},
      {"aa" + kHard + "bb", 3, "aa bb"},
      {"x aa" + kHard + "bb", 3, "x\r\naa bb"},
      {"a" + kHard + "  b", 10, "a   b"},  // spaces after it are indentation
      {"ab" + kHard, 5, "ab "},            // kept at the end
      {"ab c" + kHard, 4, "ab\r\nc "},
      {"a\xe2\x90", 5, "a\xe2\x90"},  // an incomplete symbol is copied
  });
}

TEST(Fold, AcceptsBrokenInput) {
  ExpectFolds({
      {"\xff\xfe ab", 2, "\xff\xfe\r\nab"},
      {"\xc3 ab", 1, "\xc3\r\nab"},
      {"\x80\x80\x80", 1, "\x80\x80\x80"},
      {"\x1b", 1, "\x1b"},
      {"\x1b[", 1, "\x1b["},
      {"a\x1b[", 0, "a\x1b["},
      {"\x1b[12;", 1, "\x1b[12;"},
      // Inside a sequence any byte from "@" to "~" ends it: here the "a".
      {"\x1b[12 ab cd", 3, "\x1b[12 ab\r\ncd"},
      {"\x1b[1\nab cd", 2, "\x1b[1\r\nab\r\ncd"},
      {std::string("a\0b c", 5), 3, std::string("a\0b\r\nc", 6)},
  });
}

TEST(Fold, ResultIsAtMostTwiceTheInput) {
  for (const std::string in : {"\n\n\n", " \n \n", "a\n\n", "a b c d e f"}) {
    for (int width : {0, 1, 2}) {
      EXPECT_LE(Fold(in, width).size(), 2 * in.size())
          << "input: " << Quote(in) << " width: " << width;
    }
  }
}

// Large results are compared with EXPECT_TRUE so that a failure does not
// print megabytes.
TEST(Fold, LongInputs) {
  const std::string word(100000, 'x');
  EXPECT_TRUE(word == Fold(word, 1));
  EXPECT_TRUE(word + "\r\n" + word == Fold(word + "   " + word, 78));
  const std::string spaces(100000, ' ');
  EXPECT_EQ("a", Fold("a" + spaces, 1));
  EXPECT_TRUE(spaces == Fold(spaces, 0));
  std::string many, want;
  for (int i = 0; i < 20000; ++i) {
    many += "ab ";
    want += i == 0 ? "ab" : "\r\nab";
  }
  EXPECT_TRUE(want == Fold(many, 1));
  EXPECT_TRUE(want == Fold(many.substr(0, many.size() - 1), 1));
  std::string colours;
  for (int i = 0; i < 20000; ++i) colours += "\x1b[1;31m";
  EXPECT_TRUE("a " + colours + "b" == Fold("a " + colours + "b", 3));
  EXPECT_TRUE("a\r\n" + colours + "bc" == Fold("a " + colours + "bc", 2));
}

// A literal model of the folding algorithm: a fixed buffer of twice the input
// length written at an output position that can be rewound. Fold must give
// the same bytes for every input. Marked lines keep the spaces at a break from
// coming back: (1) the spaces that collapsed into a break candidate are
// skipped when the line is broken there, and no break is written when only
// they remained; (2) a candidate that is the last
// output byte is trimmed, not turned into a final line break.
std::string ModelFold(std::string_view in, int width) {
  const int64_t w = width <= 0 ? INT_MAX : width;
  std::string buf(2 * in.size(), '\0');
  size_t ip = 0, op = 0, is = 0, os = 0;
  int64_t vc = 0;
  bool pre = true, esc = false;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  while (ip < in.size()) {
    const unsigned char c = byte(ip);
    if (esc && c >= 0x20 && c <= 0x3F) {
      buf.at(op++) = c, ++ip;
      continue;
    }
    if (esc && c >= 0x40 && c <= 0x7E) {
      buf.at(op++) = c, ++ip, esc = false;
      continue;
    }
    if (!esc && c == 27 && ip + 1 < in.size() && in[ip + 1] == '[') {
      buf.at(op++) = c, buf.at(op++) = '[', ip += 2, esc = true;
      continue;
    }
    if ((c & 0xC0) == 0x80) {
      buf.at(op++) = c, ++ip;
    } else if (vc == w && c == ' ') {
      while (ip < in.size() && in[ip] == ' ') ++ip;
      if (ip < in.size()) buf.at(op++) = '\r', buf.at(op++) = '\n', pre = true;
      vc = 0, is = 0, os = 0;
    } else if (vc > w && os != 0) {
      ip = is + 1;
      while (ip < in.size() && in[ip] == ' ') ++ip;  // (1)
      if (ip < in.size()) {
        buf.at(os) = '\r', buf.at(os + 1) = '\n', op = os + 2, pre = true;
      } else {
        op = os;  // (1)
      }
      vc = 0, is = 0, os = 0;
    } else if (c == '\n') {
      buf.at(op++) = '\r', buf.at(op++) = '\n', ++ip;
      vc = 0, is = 0, os = 0, pre = true;
    } else if (c == ' ') {
      if (!pre && op > 0 && buf[op - 1] == ' ') {
        ++ip;
        continue;
      }
      if (!pre) is = ip, os = op;
      buf.at(op++) = ' ', ++vc, ++ip;
    } else if (c == 0xE2 && ip + 2 < in.size() && byte(ip + 1) == 0x90 &&
               byte(ip + 2) == 0xA0) {
      buf.at(op++) = ' ', ++vc, pre = true, ip += 3;
    } else if (c <= 0x7E) {
      buf.at(op++) = c, ++vc, pre = false, ++ip;
    } else {
      buf.at(op++) = c, pre = false;
      if (c >= 0xC0) {
        const Rune r = DecodeRune(in.substr(ip));
        if (!r.valid || !IsMark(r.value)) ++vc;
      }
      ++ip;
    }
  }
  if (vc > w && os != 0 && os + 1 < op) {  // (2)
    for (size_t i = op; i > os + 1; --i) buf.at(i) = buf[i - 1];
    buf.at(os) = '\r', buf.at(os + 1) = '\n', ++op;
  }
  if (!pre) {
    while (op > 0 && buf[op - 1] == ' ') --op;
  }
  buf.resize(op);
  return buf;
}

TEST(Fold, MatchesTheModelOnRandomText) {
  const std::vector<std::string> pieces = {
      "a",
      "@",
      "~",
      "?",
      "\x1b[?",
      "\x1b[@",
      "bb",
      "ccc",
      "dddddddd",
      " ",
      "  ",
      "\n",
      "\x1b[31m",
      "\x1b[0m",
      "\x1b",
      "\x1b[",
      "\x1b[1;",
      "\xc3\xa9",
      "e\xcc\x81",
      kHard,
      "\xe2\x90",
      "\xff",
      "\x7f",
      "\r",
      "\t",
      "\xc3",
      "\x80",
      "\xe2\x80\x83",
      "\x1b"
      "7",
  };
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> widthOf(-1, 12);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 5; ++i) {
    std::string in;
    for (int n = length(rng); n > 0; --n) in += pieces[pick(rng)];
    const int width = widthOf(rng);
    const std::string got = Fold(in, width);
    const std::string want = ModelFold(in, width);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "input: " << Quote(in) << " width: " << width
                    << "\n  got:  " << Quote(got)
                    << "\n  want: " << Quote(want);
    }
  }
}

}  // namespace
}  // namespace tarnvel::text
