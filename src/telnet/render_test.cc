#include "telnet/render.h"

#include <gtest/gtest.h>

#include <string>

#include "term/term.h"
#include "text/fold.h"

namespace tarnvel::telnet {
namespace {

const std::string kEOR = "\xff\xef";
const std::string kGA = "\xff\xf9";

// A LOOK as the game sends it, and a status update stored for a 25-row
// terminal.
const std::string kLook =
    "\n\x1b[35m>look\n\x1b[36m[Test Hall]\x1b[0m\nA plain hall.\n"
    "\x1b[36mYou see exits: north\x1b[0m";
const std::string kStatus25 = term::Status(25, 80) +
                              " Health: 29/30\x1b"
                              "8";

// The bytes of a message in the full layout, written out as the layout
// defines them.
std::string Layout(int width, int height, std::string_view msg) {
  return text::Fold(
      term::Output(height) + "\x1b[0m" + std::string(msg) + term::Input(height),
      width - 2);
}

TEST(ChooseMark, FromNegotiation) {
  struct Case {
    bool negotiating, eor, sga;
    Mark want;
  };
  const Case cases[] = {
      {false, false, false, Mark::kNone}, {true, false, false, Mark::kGA},
      {true, true, false, Mark::kEOR},    {true, true, true, Mark::kEOR},
      {true, false, true, Mark::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, ChooseMark(c.negotiating, c.eor, c.sga))
        << c.negotiating << c.eor << c.sga;
  }
}

TEST(StatusText, RecognisesOnlyStatusUpdates) {
  EXPECT_EQ(" Health: 29/30", StatusText(kStatus25).value_or("none"));
  EXPECT_EQ(" x", StatusText(term::Status(100, 80) + " x\x1b"
                                                     "8")
                      .value_or("none"));
  EXPECT_FALSE(StatusText(kLook));
  EXPECT_FALSE(
      StatusText("\x1b[;1H\x1b[44m\x1b[37m\x1b[0K x\x1b"
                 "8"));
  EXPECT_FALSE(StatusText(term::Status(25, 80) + " no restore"));
}

TEST(Renderer, FullLayoutWithoutMarksIsTheLayoutsBytes) {
  Renderer r(80, 25, false, Mark::kNone);
  EXPECT_EQ(Layout(80, 25, kLook), r.Message(kLook));
  EXPECT_EQ(Layout(80, 25, kStatus25), r.Message(kStatus25));
  EXPECT_EQ("", r.Message(""));
}

TEST(Renderer, FullLayoutStartsEveryMessageOnALineOfItsOwn) {
  // The cursor waits at column 1 of the output region's last row, on the
  // last line of output; a message must move off it before writing.
  struct Case {
    std::string msg, laidOut;
  };
  const Case cases[] = {
      {"\x1b[31mYou type too much!", "\x1b[31m\nYou type too much!"},
      {"[Yes]", "\n[Yes]"},
      {"\x1b[0m\x1b[31mx", "\x1b[0m\x1b[31m\nx"},
      // Already on a line of their own.
      {"\x1b[31m\nIdle.", "\x1b[31m\nIdle."},
      {kLook, kLook},
      // Not a colour: the line end goes in front of the sequence.
      {"\x1b[2Kx", "\n\x1b[2Kx"},
      {"\x1b[31m", "\x1b[31m"},
  };
  for (const Case& c : cases) {
    Renderer r(80, 25, false, Mark::kNone);
    EXPECT_EQ(Layout(80, 25, c.laidOut), r.Message(c.msg))
        << testing::PrintToString(c.msg);
  }
  Renderer plain(80, 25, true, Mark::kNone);
  EXPECT_EQ("\x1b[0m\x1b[31mYou type too much!\r\n",
            plain.Message("\x1b[31mYou type too much!"))
      << "plain lines start a line anyway";
}

TEST(Renderer, MarksEndEveryMessage) {
  for (Mark m : {Mark::kEOR, Mark::kGA}) {
    Renderer r(80, 25, false, m);
    EXPECT_EQ(Layout(80, 25, kLook) + std::string(MarkBytes(m)),
              r.Message(kLook));
  }
  Renderer r(80, 25, false, Mark::kEOR);
  EXPECT_EQ("", r.Message("")) << "an empty message stays empty";
}

TEST(Renderer, ResizeRelaysTheScreenAndMovesTheStatusLine) {
  Renderer r(80, 25, false, Mark::kNone);
  r.Message(kStatus25);
  EXPECT_EQ(term::ProbeEnd(30) + term::Status(30, 100) + " Health: 29/30" +
                term::Input(30),
            r.Resize(100, 30));
  // A status stored for the old height is drawn on the new status line,
  // and output folds at the new width.
  EXPECT_EQ(Layout(100, 30,
                   term::Status(30, 100) + " Health: 29/30\x1b"
                                           "8"),
            r.Message(kStatus25));
  const std::string wide = "\n" + std::string(90, 'a');
  EXPECT_EQ(Layout(100, 30, wide), r.Message(wide));

  Renderer fresh(80, 25, false, Mark::kNone);
  EXPECT_EQ(term::ProbeEnd(40) + term::Status(40, 120) + " Terminal: 120x40" +
                term::Input(40),
            fresh.Resize(120, 40));
}

// Plain mode must never move the cursor or set a scroll region.
void ExpectNoCursorControl(const std::string& out) {
  for (std::string_view seq : {"\x1b"
                               "7",
                               "\x1b"
                               "8",
                               "r", "H", "J", "K"}) {
    if (seq.size() == 1) {
      // A final byte of a CSI sequence: look for ESC [ digits;digits final.
      for (std::size_t i = out.find("\x1b["); i != std::string::npos;
           i = out.find("\x1b[", i + 1)) {
        std::size_t j = i + 2;
        while (j < out.size() && (isdigit(out[j]) || out[j] == ';')) ++j;
        EXPECT_FALSE(j < out.size() && out[j] == seq[0])
            << "cursor control in " << testing::PrintToString(out);
      }
    } else {
      EXPECT_EQ(std::string::npos, out.find(seq))
          << "cursor save or restore in " << testing::PrintToString(out);
    }
  }
}

TEST(Renderer, PlainLookIsLinesEndingInCRLF) {
  Renderer r(80, 25, true, Mark::kEOR);
  const std::string out = r.Message(kLook);
  EXPECT_EQ(
      "\x1b[0m\x1b[35m>look\r\n\x1b[36m[Test Hall]\x1b[0m\r\nA plain hall.\r\n"
      "\x1b[36mYou see exits: north\x1b[0m\r\n" +
          kEOR,
      out);
  ExpectNoCursorControl(out);
}

TEST(Renderer, PlainStatusIsAPromptLineAfterTheOutput) {
  Renderer r(80, 25, true, Mark::kEOR);
  const std::string prompt = "\x1b[0m\x1b[44m\x1b[37m Health: 29/30\x1b[0m";
  // The status update comes first, then the output of the hit that caused
  // it; the prompt line shows after each, marked, and lines stay whole.
  EXPECT_EQ(prompt + kEOR, r.Message(kStatus25));
  const std::string hit = "\n\x1b[31mThe rat bites you.";
  const std::string out = r.Message(hit);
  EXPECT_EQ("\x1b[0m\x1b[31mThe rat bites you.\r\n" + prompt + kEOR, out);
  ExpectNoCursorControl(out);
  EXPECT_EQ(std::string::npos, r.Resize(100, 30).find('\x1b'));
  EXPECT_EQ(100, r.Width());
}

TEST(Renderer, PlainFarewellsAfterLeavingTheWorldHaveNoPrompt) {
  Renderer r(80, 25, true, Mark::kEOR);
  r.Message(kStatus25);
  r.SetInGame(false);
  EXPECT_EQ("\x1b[0m\x1b[32m\r\nBye bye!\r\n\r\n" + kEOR,
            r.Message("\x1b[32m\nBye bye!\n\n"));
}

TEST(Renderer, PlainWithoutMarksEndsThePromptLineBeforeMoreOutput) {
  Renderer r(80, 25, true, Mark::kNone);
  r.Message(kStatus25);
  const std::string out = r.Message("\nhello");
  EXPECT_TRUE(out.starts_with("\r\n\x1b[0mhello\r\n")) << out;
}

TEST(Renderer, PlainFrontEndPromptIsALineThenTheMark) {
  Renderer r(80, 25, true, Mark::kGA);
  EXPECT_EQ("\x1b[0m\x1b[0mEnter a password.\r\n" + kGA,
            r.Message("\n\x1b[0mEnter a password."));
}

TEST(ScreenStartAndEnd, PlainHasNoLayout) {
  EXPECT_EQ(term::ProbeEnd(30) + term::Setup(100, 30),
            ScreenStart(100, 30, false));
  EXPECT_EQ(term::Reset(30), ScreenEnd(30, false));
  ExpectNoCursorControl(ScreenStart(100, 30, true));
  ExpectNoCursorControl(ScreenEnd(30, true));
}

}  // namespace
}  // namespace tarnvel::telnet
