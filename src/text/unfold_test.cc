/*
 * Tests Unfold with tables of hand-written inputs and with random strings whose result must equal
 * that of a plain model. ModelUnfold cuts the text into units, trims white space before each line
 * feed, and keeps the line feed or turns it into a space, asking ModelRestBeginsWithSpace what
 * follows. The model takes the verdicts of DecodeRune and IsSpace as given.
 */
#include "text/unfold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/format.h"
#include "text/utf8.h"

namespace tarnvel::text {
namespace {

struct Case {
  std::string in;
  std::string want;
};

void ExpectUnfolds(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.want), Quote(Unfold(c.in))) << "input: " << Quote(c.in);
  }
}

TEST(Unfold, JoinsParagraphLines) {
  ExpectUnfolds({
      {"", ""},
      {"one", "one"},
      {"one\ntwo\n\nthree\n  four", "one two\n\nthree\n  four"},
      {"one\ntwo\nthree", "one two three"},
      {"one   \ntwo", "one two"},
      {"one\r\ntwo\r\n", "one two\n"},
      {"one\n", "one\n"},
      {"one\n\n", "one\n\n"},
      {"\n", "\n"},
      {"\n\none", "\n\none"},
      {"a\n\n\n\nb", "a\n\n\n\nb"},
  });
}

TEST(Unfold, KeepsBreaksBeforeIndentedLines) {
  // The letter b is a hexadecimal digit, so a literal is split after an escape such as \xa0;
  // written together, b would become part of the escape.
  ExpectUnfolds({
      {"a\n b", "a\n b"},
      {"a\n\tb", "a\n\tb"},
      {"a\n   \nb", "a\n\nb"},  // a line of spaces becomes a blank line
      {"a\n\xc2\xa0"
       "b",
       "a\n\xc2\xa0"
       "b"},  // no-break space is white space
      {"a\n\xe3\x80\x80"
       "b",
       "a\n\xe3\x80\x80"
       "b"},
  });
}

TEST(Unfold, RemovesTrailingWhiteSpace) {
  ExpectUnfolds({
      {"abc   ", "abc"},
      {"abc \t\r", "abc"},
      {"abc\xe2\x80\x83", "abc"},  // EM SPACE
      {"abc\xc2\xa0\ndef", "abc def"},
      {"   ", ""},
      {"a\n   ", "a\n"},
  });
}

TEST(Unfold, LooksPastColourSequences) {
  ExpectUnfolds({
      {"a\n\x1b[31mb", "a \x1b[31mb"},
      {"a\n\x1b[31m  b", "a\n\x1b[31m  b"},
      {"a\n\x1b[1;31m\x1b[0m b", "a\n\x1b[1;31m\x1b[0m b"},
      {"a\n\x1b[31m", "a\n\x1b[31m"},  // nothing after it but the end
      {"a\n\x1b[31", "a \x1b[31"},     // unterminated: not skipped
      {"a\n\x1b[3x b", "a \x1b[3x b"},
      {"a\n\x1b", "a \x1b"},
  });
}

TEST(Unfold, KeepsBytesThatAreNotUtf8) {
  ExpectUnfolds({
      {"\xff\n\xfe", "\xff \xfe"},
      {"a\xc3\nb", "a\xc3 b"},
      {"a \xc2", "a \xc2"},
      {"a\n\x80", "a \x80"},
  });
}

// A literal model of unfolding on code points. Each undecodable byte is a
// unit of its own that is not white space and is written back unchanged.
struct Unit {
  char32_t value;
  std::string bytes;
};

bool ModelRestBeginsWithSpace(const std::vector<Unit>& units, size_t i) {
  while (i + 1 < units.size() && units[i].bytes == "\x1b" &&
         units[i + 1].bytes == "[") {
    // A sequence is skipped only if digits and semicolons, possibly none, run up to an m. In
    // "\x1b[31" the scan stops at the appended line feed, so i stays on the escape byte, which is
    // not white space.
    size_t j = i + 2;
    while (j < units.size() && units[j].bytes.size() == 1 &&
           ((units[j].value >= '0' && units[j].value <= '9') ||
            units[j].value == ';'))
      ++j;
    if (j == units.size() || units[j].bytes != "m") break;
    i = j + 1;
  }
  return i < units.size() && units[i].value != kRuneError &&
         IsSpace(units[i].value);
}

std::string ModelUnfold(std::string_view text) {
  // The added line feed makes the end of the text act like the end of a line, so trailing white
  // space is trimmed by the same step. The last loop leaves it out again.
  const std::string in = std::string(text) + "\n";
  std::vector<Unit> units;
  for (size_t p = 0; p < in.size();) {
    const Rune r = DecodeRune(std::string_view(in).substr(p));
    units.push_back({r.valid ? r.value : kRuneError, in.substr(p, r.width)});
    p += r.width;
  }
  // This first line feed keeps out.back() valid, stops the trimming loop, and makes leading line
  // feeds look like blank lines, so they stay.
  std::vector<Unit> out = {{'\n', "\n"}};
  for (size_t i = 0; i < units.size(); ++i) {
    Unit r = units[i];
    if (r.value == '\n') {
      while (out.back().value != '\n' && out.back().value != kRuneError &&
             IsSpace(out.back().value))
        out.pop_back();
      // For "a\n b" the unit after the line feed is a space, so the break stays; for "a\nb" it
      // becomes a space. If out already ends in a line feed, the current line is blank and keeps
      // its break.
      if (out.back().value != '\n' && !ModelRestBeginsWithSpace(units, i + 1))
        r = {' ', " "};
    }
    out.push_back(r);
  }
  std::string result;
  for (size_t i = 1; i + 1 < out.size(); ++i) result += out[i].bytes;
  return result;
}

TEST(Unfold, MatchesTheModelOnRandomText) {
  // Some pieces are fragments that gain meaning only from their neighbours: "\x1b[1;" followed by
  // "m" forms a whole colour sequence, which neither is alone.
  const std::vector<std::string> pieces = {
      "a",        "bc",      " ",        "  ",
      "\t",       "\n",      "\n\n",     "\r",
      "\x1b[31m", "\x1b[0m", "\x1b[",    "\x1b",
      "\x1b[1;",  "m",       "\xc2\xa0", "\xe2\x80\x83",
      "\xff",     "\xc3",    "\xc3\xa9", "\xef\xbf\xbd",
  };
  std::mt19937 rng(1220);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 30);
  int failures = 0;
  for (int i = 0; i < 20000 && failures < 5; ++i) {
    std::string in;
    for (int n = length(rng); n > 0; --n) in += pieces[pick(rng)];
    const std::string got = Unfold(in);
    const std::string want = ModelUnfold(in);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "input: " << Quote(in) << "\n  got:  " << Quote(got)
                    << "\n  want: " << Quote(want);
    }
  }
}

}  // namespace
}  // namespace tarnvel::text
