/*
 * Pins down how record jars are read and written, first with hand-made cases and then with random
 * ones. ReadText and WriteText put string streams around Read and Write, so a case is just text on
 * one side and a Jar on the other. The Write cases compare the exact layout, and some read the
 * result back to show what survives. RoundTrip builds jars from a seed and also computes what
 * reading them back must give; the last test compares that with the real result after unfolding
 * the free text on both sides.
 */
#include "recordjar/recordjar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "text/unfold.h"

namespace tarnvel::recordjar {
namespace {

using ::testing::IsEmpty;

// The field order the game writes objects in.
const std::vector<std::string> kObjectOrdering = {
    "Ref",       "Zone",      "Author",   "Disabled",  "Name",
    "Alias",     "Aliases",   "Start",    "Exit",      "Exits",
    "ZoneLinks", "Barrier",   "Door",     "Location",  "Description",
    "Body",      "Gender",    "Health",   "Inv",       "Inventory",
    "Holding",   "Wearing",   "Wielding", "Narrative", "Holdable",
    "Wearable",  "Wieldable", "Writing",  "Veto",      "Vetoes",
    "Action",    "OnAction",  "Cleanup",  "OnCleanup", "Reset",
    "OnReset"};

Jar ReadText(const std::string& text,
             std::string_view freetext = "DESCRIPTION") {
  std::istringstream in(text);
  return Read(in, freetext);
}

std::string WriteText(const Jar& jar,
                      const std::vector<std::string>& ordering = {},
                      std::string_view freetext = "DESCRIPTION") {
  std::ostringstream out;
  Write(jar, out, freetext, ordering);
  return out.str();
}

struct ReadCase {
  std::string name;
  std::string in;
  Jar want;
};

TEST(Read, FollowsTheLineRules) {
  // Where a blank line stands decides whether free text begins with a line feed. After a field it
  // only switches the reader to free text, so "Name: a", blank, "text" gives "text". At the start
  // of a record it also creates an empty free-text entry, and the next line is then appended after
  // a line feed, giving "\nName: b".
  const ReadCase cases[] = {
      {"empty input", "", {}},
      {"repeated field joins with a space",
       "Name: a\nAlias: x\nName: b\n%%\n",
       {{{"NAME", "a b"}, {"ALIAS", "x"}}}},
      {"continuation line joins with a space",
       "Description: some\n  more words\n",
       {{{"DESCRIPTION", "some more words"}}}},
      {"continuation whose first word ends in a colon starts a field",
       "Writing: some\n  Note: more\n",
       {{{"WRITING", "some"}, {"NOTE", "more"}}}},
      {"no space after the colon", "name:value\n", {{{"NAME", "value"}}}},
      {"space before the colon is no name",
       "Ref: x\n  NAME :value\n",
       {{{"REF", "x NAME :value"}}}},
      {"colon first is no name",
       "Alias: first\n: second\n",
       {{{"ALIAS", "first : second"}}}},
      {"field names are case-insensitive",
       "nAmE: a\nNAME: b\n",
       {{{"NAME", "a b"}}}},
      {"field without a value",
       "Narrative:\nStart:  \n",
       {{{"NARRATIVE", ""}, {"START", ""}}}},
      {"comments outside free text are dropped",
       "// header\nName: a\n  // indented comment\n%%\n",
       {{{"NAME", "a"}}}},
      {"free text keeps comments, blank lines, indentation and field lines",
       "Name: a\n\nfirst line\n// kept\n\n  indented\nRef: not a field\n%%\n",
       {{{"NAME", "a"},
         {"DESCRIPTION",
          "first line\n// kept\n\n  indented\nRef: not a field"}}}},
      {"indented separator inside free text is text",
       "Name: a\n\ntext\n  %%\nmore\n%%\nName: b\n",
       {{{"NAME", "a"}, {"DESCRIPTION", "text\n  %%\nmore"}}, {{"NAME", "b"}}}},
      {"indented separator outside free text separates",
       "Name: a\n   %%\nName: b\n",
       {{{"NAME", "a"}}, {{"NAME", "b"}}}},
      {"separator with trailing blanks",
       "Name: a\n%% \t\nName: b\n",
       {{{"NAME", "a"}}, {{"NAME", "b"}}}},
      {"CR LF line ends and trailing blanks",
       "Name: a \t\r\nAlias: b\r\n\r\nsome text\r\n%%\r\n",
       {{{"NAME", "a"}, {"ALIAS", "b"}, {"DESCRIPTION", "some text"}}}},
      {"blank line after a separator makes the next record free text",
       "Name: a\n%%\n\nName: b\nAlias: c\n%%\n",
       {{{"NAME", "a"}}, {{"DESCRIPTION", "\nName: b\nAlias: c"}}}},
      {"record of free text only",
       "Just text\n  indented\n%%\n",
       {{{"DESCRIPTION", "Just text\n  indented"}}}},
      {"line without a name before any field starts free text",
       "  a story\nName: inside\n",
       {{{"DESCRIPTION", "  a story\nName: inside"}}}},
      {"explicit field and free text are joined by a line feed",
       "Description: first\n\nsecond\n",
       {{{"DESCRIPTION", "first\nsecond"}}}},
      {"records holding nothing are not returned",
       "%%\n%%\n// only a comment\n%%\n   %%\n",
       {}},
      {"blank lines alone hold nothing",
       "Name: a\n%%\n\n\n\n",
       {{{"NAME", "a"}}}},
      {"no separator at all, no final line feed",
       "Name: a\nAlias: b",
       {{{"NAME", "a"}, {"ALIAS", "b"}}}},
      {"blank lines inside free text stay",
       "Name: a\n\none\n\n\ntwo\n",
       {{{"NAME", "a"}, {"DESCRIPTION", "one\n\n\ntwo"}}}},
      {"names keep non-ASCII letters, upper-cased",
       "\u00e9t\u00e9: hot\n",
       {{{"\u00c9T\u00c9", "hot"}}}},
      {"bytes that are not UTF-8 pass through",
       "Name: caf\xe9\n",
       {{{"NAME", "caf\xe9"}}}},
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(c.want, ReadText(c.in)) << c.name << "\ninput: " << c.in;
}

TEST(Read, FreeTextFieldNameIsUpperCased) {
  EXPECT_EQ((Jar{{{"GREETING", "\nHello\n\nthere"}}}),
            ReadText("\nHello\n\nthere\n", "greeting"));
  EXPECT_EQ((Jar{{{"NAME", "a"}, {"DESCRIPTION", "text"}}}),
            ReadText("Name: a\n\ntext\n", "description"));
}

TEST(Read, LinesOfAnyLength) {
  const std::string word(100000, 'x');
  EXPECT_EQ((Jar{{{"NAME", word + " " + word}}}),
            ReadText("Name: " + word + "\n " + word + "\n"));
}

// A stream that delivers the first n bytes of a text and then fails.
class FailingBuf : public std::streambuf {
 public:
  // The get area points into text_, so it is set only after the resize, which may move the bytes.
  // n must not exceed the length of the text, or resize would pad it with NUL bytes.
  FailingBuf(std::string text, std::size_t n) : text_(std::move(text)) {
    text_.resize(n);
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the stored bytes are used up. The stream catches the exception and sets badbit
  // without rethrowing, as no exception mask is set, so the getline loop in Read simply ends.
  int_type underflow() override { throw std::ios_base::failure("disk gone"); }

 private:
  std::string text_;
};

TEST(Read, ReadErrorEndsTheInputSilently) {
  const std::string text = "Name: a\n%%\nName: b\nAlias: c\n%%\n";
  // The cut falls right after "Name: b\n". The second record never sees its "%%", yet it is
  // returned because Finish closes whatever record is open.
  FailingBuf buf(text, text.find("Alias"));
  std::istream in(&buf);
  EXPECT_EQ((Jar{{{"NAME", "a"}}, {{"NAME", "b"}}}), Read(in, "DESCRIPTION"));
}

TEST(Write, ExampleObjectRecord) {
  const Jar jar = {
      {{"NAME", "the kitchen"},
       {"ALIAS", "KITCHEN ROOM"},
       {"REF", "L1"},
       {"DESCRIPTION", "A small kitchen with a long wooden table."}}};
  // The longest name is Alias (5), so Ref gets two spaces and Name one. The free-text field does
  // not count towards this width; with Description (11) the padding would be far larger.
  EXPECT_EQ(
      "  Ref: L1\n"
      " Name: the kitchen\n"
      "Alias: KITCHEN ROOM\n"
      "\n"
      "A small kitchen with a long wooden table.\n"
      "%%\n",
      WriteText(jar, kObjectOrdering));
}

TEST(Write, ListEntriesLineUpUnderTheColon) {
  const Jar jar = {{{"ONACTION", "a\n: b\n: c"}, {"REF", "X"}}};
  // Continuation lines are padded to 8 + 2 columns, but one that starts with ": " gets only 8, the
  // length of "Onaction", which puts its colon under the field's colon.
  EXPECT_EQ(
      "     Ref: X\n"
      "Onaction: a\n"
      "        : b\n"
      "        : c\n"
      "%%\n",
      WriteText(jar, kObjectOrdering));
  // ": b" has nothing before its colon and so names no field; it is joined to the value with a
  // space.
  EXPECT_EQ((Jar{{{"ONACTION", "a : b : c"}, {"REF", "X"}}}),
            ReadText(WriteText(jar, kObjectOrdering)));
}

TEST(Write, LongValuesFoldAndLineUpWithTheValue) {
  // Longest name "Writing" (7): values fold at 78 - 2 - 7 = 69 columns, so
  // no line is longer than 78.
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
  const Jar jar = {{{"WRITING", words}, {"REF", "R"}}};
  const std::string out = WriteText(jar);
  // word0 to word10 take 66 columns, and " word11" would make 73, more than 69. The second line is
  // padded by 7 + 2 = 9 spaces to start under the value.
  EXPECT_EQ(
      "    Ref: R\n"
      "Writing: word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 "
      "word10\n"
      "         word11 word12 word13 word14 word15 word16 word17 word18 "
      "word19\n"
      "%%\n",
      out);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 78u) << line;
}

TEST(Write, OrderingThenByteOrder) {
  const Jar jar = {{{"ZED", "1"},
                    {"beta", "2"},
                    {"ALPHA", "3"},
                    {"Name", "4"},
                    {"REF", "5"},
                    {"", "dropped"}}};
  // "NAME" listed twice: the later position wins, after "Ref".
  const std::vector<std::string> ordering = {"name", "Zed", "REF", "Name"};
  // The table ends up as Zed 1, Ref 2, Name 3. Alpha and Beta share the position for unlisted
  // names, and the stable sort keeps them in byte order. Names are compared in their written form,
  // so "beta" in the record is found as Beta. The empty name is skipped.
  EXPECT_EQ(
      "  Zed: 1\n"
      "  Ref: 5\n"
      " Name: 4\n"
      "Alpha: 3\n"
      " Beta: 2\n"
      "%%\n",
      WriteText(jar, ordering));
}

TEST(Write, FreeTextIsUnfoldedAndFoldedTo78) {
  const std::string para(30, 'a');
  const Jar jar = {
      {{"DESCRIPTION", para + "\n" + para + "\n" + para + "\n\n  indented\n"}}};
  // Only free text: no empty line before it. The final line feed of the text
  // is kept, so a blank line precedes "%%".
  EXPECT_EQ(para + " " + para + "\n" + para + "\n\n  indented\n\n%%\n",
            WriteText(jar));
}

TEST(Write, EmptyRecordsWriteNothing) {
  // A record whose only name is empty counts as empty too, and returns before the "%%" is written.
  EXPECT_EQ("", WriteText({{}, {{"", "x"}}}));
  EXPECT_EQ("", WriteText({}));
}

TEST(Write, FieldWithoutValueHasNoTrailingSpace) {
  EXPECT_EQ("Narrative:\n     Name: x\n%%\n",
            WriteText({{{"NARRATIVE", ""}, {"NAME", "x"}}}, {"narrative"}));
}

TEST(Write, VeryLongNamesAreNotFolded) {
  const std::string name(80, 'N');
  const std::string value = "a b c d e f g h i j k l m n o p q r s t u v w x";
  // The width left for the value is 78 - 2 - 80 = -4, and the value must then stay on one line.
  const std::string out = WriteText({{{name, value}}});
  EXPECT_EQ("N" + std::string(79, 'n') + ": " + value + "\n%%\n", out);
}

TEST(Write, BlankLinesInsideValuesAreNotWritten) {
  // A blank continuation line would be read back as the start of free text.
  const Jar jar = {{{"WRITING", "one\n\n   \ntwo"}, {"NAME", "x"}}};
  const std::string out = WriteText(jar);
  EXPECT_EQ("   Name: x\nWriting: one\n         two\n%%\n", out);
  EXPECT_EQ((Jar{{{"WRITING", "one two"}, {"NAME", "x"}}}), ReadText(out));
}

TEST(Write, CarriageReturnsAreRemoved) {
  EXPECT_EQ("Name: a b\n%%\n", WriteText({{{"NAME", "a\r b\r"}}}));
}

TEST(MergeFreeText, AppendsToTheNamedField) {
  Record r = {{std::string(kFreeTextKey), "text"}, {"DESCRIPTION", "first"}};
  mergeFreeText(r, "DESCRIPTION");
  EXPECT_EQ((Record{{"DESCRIPTION", "first\ntext"}}), r);

  // An empty value gets no line feed before the text, which would otherwise start with a blank
  // line.
  Record empty = {{std::string(kFreeTextKey), "text"}, {"DESCRIPTION", ""}};
  mergeFreeText(empty, "DESCRIPTION");
  EXPECT_EQ((Record{{"DESCRIPTION", "text"}}), empty);

  // Without a free-text entry the function returns before it looks up the target, so no empty
  // DESCRIPTION appears.
  Record none = {{"NAME", "x"}};
  mergeFreeText(none, "DESCRIPTION");
  EXPECT_EQ((Record{{"NAME", "x"}}), none);
}

// Random records written by Write and read back by Read keep every field
// name (upper case) and every value up to white space: values come back with
// line breaks and runs of spaces as single spaces, list lines joined with
// " : ", and free text equal after unfolding.
class RoundTrip {
 public:
  explicit RoundTrip(std::uint32_t seed) : rng_(seed) {}

  Jar RandomJar() {
    Jar jar(Pick(1, 4));
    for (Record& r : jar) {
      const int fields = Pick(0, 6);
      // A name drawn twice overwrites the earlier value, so a record may end up with fewer fields
      // than were drawn.
      for (int i = 0; i < fields; ++i) r[RandomName()] = RandomValue();
      // A record without other fields must get free text, so no record in the jar is wholly empty.
      if (fields == 0 || Pick(0, 1) == 1) r["DESCRIPTION"] = RandomFreeText();
    }
    return jar;
  }

  // What Read is documented to give back for a written jar.
  static Jar Expected(const Jar& jar) {
    Jar want;
    for (const Record& r : jar) {
      // Blank lines alone hold nothing.
      if (r.size() == 1 && r.begin()->first == "DESCRIPTION" &&
          r.begin()->second.find_first_not_of('\n') == std::string::npos)
        continue;
      Record w;
      for (const auto& [name, value] : r) {
        if (name == "DESCRIPTION") {
          // An empty DESCRIPTION next to other fields does come back. Write puts out the
          // separating empty line and then a line for the text itself; the first switches the
          // reader to free text and the second creates the empty entry.
          w[name] = text::Unfold(value);
        } else {
          w[name] = Squeeze(value);
        }
      }
      want.push_back(std::move(w));
    }
    return want;
  }

  // Write folds free text to 78 columns and Read keeps those line breaks, so the result must be
  // unfolded before it can equal Expected, which unfolds the original.
  static Jar Unfolded(Jar jar) {
    for (Record& r : jar)
      if (auto it = r.find("DESCRIPTION"); it != r.end())
        it->second = text::Unfold(it->second);
    return jar;
  }

 private:
  // Both bounds are inclusive. Each draw advances rng_, so adding or reordering calls changes
  // everything generated after them for the same seed.
  int Pick(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }

  std::string Word(int maxLen) {
    // There is no colon, slash or percent sign here. A folded line can start with any word, and
    // one such as "note:", "//" or "%%" would be read as a field, comment or separator.
    static constexpr std::string_view kChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!?'-";
    std::string w;
    const int n = Pick(1, maxLen);
    for (int i = 0; i < n; ++i)
      w.push_back(kChars[static_cast<std::size_t>(
          Pick(0, static_cast<int>(kChars.size()) - 1))]);
    return w;
  }

  std::string RandomName() {
    std::string n = Word(12);
    for (char& c : n)
      if (c == '.' || c == ',' || c == '!' || c == '?' || c == '\'') c = 'q';
    for (char& c : n) c = static_cast<char>(std::toupper(c));
    // Expected treats DESCRIPTION as free text, so an ordinary value must not be stored under that
    // name.
    return n == "DESCRIPTION" ? "DESC" : n;
  }

  // Words separated by spaces; runs of spaces only when spaced.
  std::string Words(int n, bool spaced = true) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      // About one gap in five is three spaces wide. Free text is generated without such runs
      // because it is compared through Unfold, not Squeeze.
      if (i > 0) s.append(spaced && Pick(0, 4) == 0 ? "   " : " ");
      s += Word(14);
    }
    return s;
  }

  std::string RandomValue() {
    switch (Pick(0, 3)) {
      case 0:
        return "";
      case 1: {  // a list as the string-list encoder writes it
        std::string list = Words(Pick(1, 5));
        // Adds one to four entries to the first. Expected turns "a\n: b" into "a : b", just as the
        // reader joins the lines.
        for (int i = Pick(1, 4); i > 0; --i) list += "\n: " + Words(Pick(1, 5));
        return list;
      }
      default:
        return Words(Pick(1, 40));
    }
  }

  std::string RandomFreeText() {
    std::string text;
    for (int i = Pick(1, 6); i > 0; --i) {
      // A blank line drawn first leaves text empty, so the next line gets no line feed either. The
      // result is therefore empty or starts with a line that has words.
      if (!text.empty()) text += "\n";
      switch (Pick(0, 3)) {
        case 0:
          text += "";  // a blank line
          break;
        case 1:
          text += std::string(static_cast<std::size_t>(Pick(1, 4)), ' ') +
                  Words(Pick(1, 20), false);
          break;
        default:
          text += Words(Pick(1, 40), false);
      }
    }
    return text;
  }

  static std::string Squeeze(std::string_view v) {
    std::string out;
    bool space = false;
    for (char c : v) {
      if (c == ' ' || c == '\n') {
        space = true;
        continue;
      }
      // The pending space is written only once another character follows and never at the start,
      // so leading and trailing runs vanish: " a \n b " becomes "a b".
      if (space && !out.empty()) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
    return out;
  }

  std::mt19937 rng_;
};

TEST(Write, RoundTripsThroughRead) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    // A new generator for each seed lets a failing seed from the message be run on its own.
    RoundTrip gen(seed);
    const Jar jar = gen.RandomJar();
    const std::string written = WriteText(jar, kObjectOrdering);
    EXPECT_EQ(RoundTrip::Expected(jar), RoundTrip::Unfolded(ReadText(written)))
        << "seed " << seed << "\nwritten:\n"
        << written;
  }
}

}  // namespace
}  // namespace tarnvel::recordjar
