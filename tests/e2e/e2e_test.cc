// End-to-end tests of connections, the terminal layout and the front end,
// against the real server binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "harness.h"
#include "login/password.h"

namespace tarnvel::e2e {
namespace {

// The colour and reset codes are part of the expected bytes. The tests pass this text and kBye
// through Screen::Wrap before comparing, because both reach a terminal whose layout has already
// been set up.
const std::string kIdle =
    "\033[31m\nIdle connection terminated by server.\n\033[0m";
const std::string kBye = "\033[32m\nBye bye!\n\n";
// One text serves a wrong password, an unknown account, an empty password and a damaged account
// file, so the client cannot tell these apart. Only the server's log does, which is why the tests
// also look there.
const std::string kIncorrect = "Account ID or password is incorrect.";
// Compared as it stands, without Screen::Wrap: a refused connection gets this before any probe or
// layout, so its line ends stay bare line feeds.
const std::string kServerFull =
    "\033[31m\nServer too busy. Please come back in a short while.\n\n\033[0m";

// The first message of every connection: the greeting and the account
// prompt, as one message, folded at 78 or 98 columns.
std::string Greeting(const Screen& s) {
  // The fold is written out by hand for both widths. Up to QUIT the line is 77 columns long and "
  // to" would make it 80, over the limit of 78. On the wide screen "leave the" ends at column 90,
  // and " server." would bring it to exactly 98, where the expected text already breaks.
  std::string prompt =
      s.width == 100
          ? "Enter your account ID or just press enter to create a new "
            "account, enter QUIT to leave the\nserver."
          : "Enter your account ID or just press enter to create a new "
            "account, enter QUIT\nto leave the server.";
  // The greeting and the prompt go through a single Wrap because they arrive as one message;
  // wrapping them apart would expect a second switch between the output and input regions.
  return s.Wrap("\n\033[0m" + std::string(kGreeting) + "\n\n\033[0m" + prompt);
}

// The echo of a typed line at a prompt.
std::string Echo(std::string_view line) {
  // At a password prompt the tests expect Echo(""), a bare ">", since what was typed there must
  // not appear on the screen.
  return "\n\033[0m\033[35m>" + std::string(line);
}

// Starts with its own line feed, so it can be appended to an echo or an error directly:
// Echo("bob") + Prompt("Next?") puts ">bob" on one line and "Next?" on the line below.
std::string Prompt(std::string_view text) {
  return "\n\033[0m" + std::string(text);
}

// The account prompt after an error or a cancellation.
std::string AccountPrompt() {
  // The line break is fixed for an 80-column screen, so this suits only terminals that probed at
  // that width; Greeting chooses its break by the width.
  return Prompt(
      "Enter your account ID or just press enter to create a new account, "
      "enter QUIT\nto leave the server.");
}

// Writes an account file for account with password, holding a player named
// name, as the server would save it.
void WriteAccount(const Server& server, std::string_view account,
                  std::string_view password, std::string_view name,
                  std::string_view extraHeader = "", bool withPlayer = true) {
  // The key names the file and also stands in its Account field. The tests build the same key to
  // find the file and to match log lines, because the plain ID must not show up in the log.
  std::string key = login::AccountKey(account);
  // The same salt has to go into the digest and into the Salt field below. With two different
  // salts the right password would no longer match the stored digest.
  std::string salt = login::NewSalt(32);
  std::ofstream out(server.PlayerFile(key));
  // extraHeader is inserted between two fields, so it must be empty or whole lines ending in a
  // line feed, such as "Permissions: ADMIN\n"; otherwise the Player field would run on from it.
  // The stream closes when the function returns, so the file is complete before a test logs in.
  out << "    Account: " << key << "\n"
      << "    Created: Tue, 01 Jun 2021 18:04:05 +0000\n"
      << "   Password: " << login::PasswordDigest(salt, password) << "\n"
      << extraHeader << "     Player: #UID-7\n"
      << "       Salt: " << salt << "\n"
      << "%%\n";
  // Without this record the header still points at #UID-7, which then exists nowhere in the file.
  // That is the damaged account which the server reports as "no player record: ".
  if (withPlayer) {
    out << "       Ref: #UID-7\n"
        << "      Name: " << name << "\n"
        << "     Alias: PLAYER " << name << "\n"
        << "    Gender: FEMALE\n"
        << "    Health: AFTER→10S CURRENT→30 MAXIMUM→30 RESTORE→2\n"
        << "\n"
        << "An adventurer, just like you.\n"
        << "%%\n";
  }
}

TEST(Terminal, ProbeLayoutAndGreetingExactBytes) {
  Server server;
  struct Case {
    std::string name;
    int rows, cols;
  };
  const Case cases[] = {
      {"cursor report 25x80", 25, 80},
      {"just enter", 0, 0},
      {"cursor report 30x100", 30, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(server.Port());
    // The expected greeting is built from the Screen returned here, not from the case's numbers,
    // so a width of 100 selects the wide fold in Greeting and other widths the narrow one.
    Screen s = t.AnswerProbe(c.rows, c.cols);
    EXPECT_EQ(Greeting(s), t.ReadToAccountPrompt());
  }
}

TEST(Terminal, SetupFor80x25IsTheDocumentedSequence) {
  // With 25 rows the status bar is on row 23 and rows 24 to 25 become the scrolling region.
  // Setting that region moves the cursor home, so the restore (ESC 8) follows it. An octal escape
  // takes at most three digits, so "\0338" is ESC and then the character 8. The parentheses around
  // the Screen expression keep its comma from splitting the macro's arguments.
  EXPECT_EQ(
      "\033[23;1H\033[44m\033[37m\033[0K Terminal: "
      "80x25\033[24;25r\0338\033[0m\033[35m",
      (Screen{80, 25}.Setup()));
}

TEST(Terminal, OversizedReportFallsBackTo80x25) {
  Server server;
  Terminal t(server.Port());
  // The query for the cursor position has to arrive before the answer is sent. The test answers by
  // hand, because the report must claim 1000 rows and 1000 columns while the expected layout stays
  // that of the default Screen.
  t.ReadUntil("\033[6n");
  t.Send("\033[1000;1000R");
  Screen s;
  std::string layout = ProbeEnd(25) + s.Setup();
  // ReadUntil returns what came before the match as well, so equality proves that nothing else was
  // sent between the query and the layout.
  EXPECT_EQ(layout, t.ReadUntil(layout));
  EXPECT_EQ(Greeting(s), t.ReadToAccountPrompt());
}

TEST(FrontEnd, CreatesAccountToYouStepIntoAnotherWorld) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();

  t.Send("\n");
  // Waiting for the input sequence after the prompt, not just for the prompt, takes in the whole
  // message. Anything left unread would turn up at the start of the next comparison.
  std::string explain = t.ReadUntil("press enter to cancel." + s.Input());
  // Position 0 is required, not just a match: the message must open with the switch to the output
  // region and the echo of the empty line, a bare ">".
  EXPECT_EQ(0u,
            explain.find(s.Output() + "\033[0m\r\n\033[0m\033[35m>\r\n\033[0m"
                                      "Your account ID can be anything"))
      << testing::PrintToString(explain);
  // The explanation is folded; compare it with its line breaks as spaces.
  std::string flat;
  for (std::size_t i = 0; i < explain.size(); ++i) {
    // The first 41 bytes are copied unchanged, which leaves the line ends around the echo alone.
    // After that each "\r\n" becomes one space and the extra increment skips its line feed, so "at
    // least 10\r\ncharacters" reads "at least 10 characters" wherever the fold falls.
    if (explain.compare(i, 2, "\r\n") == 0 && i > 40) {
      flat += ' ';
      ++i;
    } else {
      flat += explain[i];
    }
  }
  EXPECT_NE(std::string::npos,
            flat.find("The only restriction is it has to be at least 10 "
                      "characters long. This is NOT your character's name, it "
                      "is for your account ID for logging in only."))
      << testing::PrintToString(explain);
  EXPECT_NE(std::string::npos,
            flat.find("Enter text to use for your new account ID or just "
                      "press enter to cancel."));

  struct Step {
    std::string send, want;
  };
  // The steps form one conversation and depend on their order. A refused ID, name or gender
  // repeats its own prompt, but passwords that do not match go back to the first password prompt,
  // so the password is then sent twice more. The gender is accepted in mixed case, and the name is
  // shown as typed.
  const Step steps[] = {
      {"short\n",
       Echo("short") +
           "\n\033[0m\033[31mAccount ID must be at least 10 characters long." +
           Prompt("Enter text to use for your new account ID or just press "
                  "enter to cancel.")},
      {"new-account-1\n", Echo("new-account-1") +
                              Prompt("Enter a password to use for your account "
                                     "ID or just press enter to cancel.")},
      {"shortpw\n",
       Echo("") +
           "\n\033[0m\033[31mPassword must be at least 10 characters long." +
           Prompt("Enter a password to use for your account ID or just press "
                  "enter to cancel.")},
      {"secret-password\n",
       Echo("") + Prompt("Enter your password again to confirm or just press "
                         "enter to cancel.")},
      {"other-password\n",
       Echo("") + "\n\033[0m\033[31mPasswords do not match." +
           Prompt("Enter a password to use for your account ID or just press "
                  "enter to cancel.")},
      {"secret-password\n",
       Echo("") + Prompt("Enter your password again to confirm or just press "
                         "enter to cancel.")},
      {"secret-password\n",
       Echo("") + Prompt("Enter a name for your character or just press enter "
                         "to cancel.")},
      {"Al\n", Echo("Al") +
                   "\n\033[0m\033[31mA character's name must be a minimum of 3 "
                   "letters in length and a maximum of\n"
                   "15 letters in length." +
                   Prompt("Enter a name for your character or just press enter "
                          "to cancel.")},
      {"bob\n", Echo("bob") + Prompt("Would you like bob to be male or female? "
                                     "Or just press enter to cancel.")},
      {"man\n", Echo("man") +
                    "\n\033[0m\033[31mPlease specify male or female." +
                    Prompt("Would you like bob to be male or female? Or just "
                           "press enter to cancel.")},
      {"fEmAlE\n",
       Echo("fEmAlE") + "\n\033[0m\033[32m\nYou step into another world...\n"},
  };
  for (const auto& step : steps) {
    t.Send(step.send);
    std::string want = s.Wrap(step.want);
    // The whole return value is compared with want, so stray output ahead of the expected message
    // fails the step too.
    EXPECT_EQ(want, t.ReadUntil(want))
        << "after sending " << testing::PrintToString(step.send);
  }
  // The new account's file is written as the character enters the world,
  // before the first look, and the logs show only the account key.
  t.ReadUntil("You see exits:");
  EXPECT_TRUE(std::filesystem::exists(
      server.PlayerFile(login::AccountKey("new-account-1"))));
  EXPECT_EQ(std::string::npos, server.Log().find("new-account-1"));
  EXPECT_EQ(std::string::npos, server.Log().find("secret-password"));
}

TEST(FrontEnd, RefusesWrongUnknownAndEmptyPasswords) {
  Server server;
  WriteAccount(server, "fixture-account", "correct horse", "Ann");
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  struct Case {
    std::string name, account, password, logged;
  };
  // An empty logged field means that no log line is expected for that case; the count at the end
  // of the test covers it.
  const Case cases[] = {
      {"wrong password", "fixture-account", "wrong horse",
       "Invalid password for: " + login::AccountKey("fixture-account")},
      {"unknown account", "no-such-account", "whatever", "Invalid account"},
      {"empty password", "fixture-account", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.Send(c.account + "\n");
    std::string want =
        s.Wrap(Echo(c.account) + Prompt("Enter the password for your account "
                                        "ID or just press enter to cancel."));
    EXPECT_EQ(want, t.ReadUntil(want));
    t.Send(c.password + "\n");
    // The answer is the same in all three cases and ends at the account prompt, which lets the
    // loop reuse a single connection.
    want =
        s.Wrap(Echo("") + "\n\033[0m\033[31m" + kIncorrect + AccountPrompt());
    EXPECT_EQ(want, t.ReadUntil(want));
    if (!c.logged.empty()) {
      EXPECT_TRUE(server.WaitLog(c.logged)) << server.Log();
    }
  }
  EXPECT_EQ(std::string::npos, server.Log().find("fixture-account"));
  EXPECT_EQ(std::string::npos, server.Log().find("horse"));
  // The empty password was answered without a log line of its own.
  std::string log = server.Log();
  // "Invalid password for: " and "Invalid account" each contain "Invalid " once, which makes two.
  // The waits in the loop have already seen both lines, so the log is complete enough to count; a
  // third hit would come from the empty password.
  int invalid = 0;
  for (auto at = log.find("Invalid "); at != std::string::npos;
       at = log.find("Invalid ", at + 1)) {
    ++invalid;
  }
  EXPECT_EQ(2, invalid) << log;
}

// Logs in to account and reads up to the welcome; returns what arrived after
// the password was sent.
std::string LogIn(Terminal& t, const Screen& s, std::string_view account,
                  std::string_view password) {
  // The caller must have read up to the account prompt. The first ReadUntil then takes the echo of
  // the ID and the password prompt, so the returned text starts with the echo that follows the
  // password.
  t.Send(std::string(account) + "\n");
  t.ReadUntil("or just press enter to cancel." + s.Input());
  t.Send(std::string(password) + "\n");
  // The input sequence ends a message whether the login succeeds or fails, so callers can compare
  // either outcome without knowing it beforehand.
  return t.ReadUntil(s.Input());
}

TEST(FrontEnd, LogsInWithAHandWrittenAccountFile) {
  Server server;
  WriteAccount(server, "fixture-account", "correct horse", "Ann");
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  EXPECT_EQ(s.Wrap(Echo("") + "\n\033[0m\033[32m\nWelcome back Ann!\n"),
            LogIn(t, s, "fixture-account", "correct horse"))
      << server.Log();
  EXPECT_TRUE(
      server.WaitLog("Login by: " + login::AccountKey("fixture-account")))
      << server.Log();
}

TEST(FrontEnd, AccountInUseIsRefusedUntilItsPlayerLeaves) {
  ServerOptions o;
  // The refusal tested here is the behaviour with takeover switched off, so a second login must
  // not replace the first player.
  o.extra = "Login.Takeover: false";
  Server server(o);
  WriteAccount(server, "fixture-account", "correct horse", "Ann");
  // Held by pointer so that the connection can be dropped in the middle of the test, while the
  // server and the second terminal live on.
  auto a = std::make_unique<Terminal>(server.Port());
  Screen sa = a->AnswerProbe();
  a->ReadToAccountPrompt();
  ASSERT_NE(
      std::string::npos,
      LogIn(*a, sa, "fixture-account", "correct horse").find("Welcome back"));

  Terminal b(server.Port());
  Screen sb = b.AnswerProbe();
  b.ReadToAccountPrompt();
  std::string want = sb.Wrap(
      Echo("") +
      "\n\033[0m\033[31mThe account ID is already logged in. If your "
      "connection to the server was\nunceramoniously terminated you may need "
      "to wait a while for the account to\nautomatically logout." +
      AccountPrompt());
  EXPECT_EQ(want, LogIn(b, sb, "fixture-account", "correct horse"));

  // A failed login elsewhere, and its disconnect, free nothing.
  {
    Terminal c(server.Port());
    Screen sc = c.AnswerProbe();
    c.ReadToAccountPrompt();
    LogIn(c, sc, "fixture-account", "wrong horse");
  }
  // The block above closed its connection, and this waits until the server has noticed. Only then
  // does the next attempt show that the disconnect of a failed login left the first player's claim
  // in place.
  ASSERT_TRUE(server.WaitLog("client error: EOF")) << server.Log();
  EXPECT_NE(std::string::npos, LogIn(b, sb, "fixture-account", "correct horse")
                                   .find("already logged in"));

  // The first player's connection drops: the account is free again.
  a.reset();
  // The failed login's disconnect already logged one EOF, so WaitLog would return at once on that
  // old line. The loop looks for a second one instead, up to 100 times 10ms, about a second, and
  // then goes on to the check in any case.
  for (int i = 0; i < 100; ++i) {
    std::string log = server.Log();
    auto first = log.find("client error: EOF");
    if (log.find("client error: EOF", first + 1) != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(sb.Wrap(Echo("") + "\n\033[0m\033[32m\nWelcome back Ann!\n"),
            LogIn(b, sb, "fixture-account", "correct horse"));
}

TEST(FrontEnd, AccountFileWithoutPlayerRecordIsRefused) {
  Server server;
  WriteAccount(server, "broken-account", "correct horse", "Ann", "", false);
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before any login reads it.
  std::ofstream(server.PlayerFile(login::AccountKey("empty-account")))
      << "// nothing but a comment\n";
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  struct Case {
    std::string account, logged;
  };
  // Both files are refused with the words used for a wrong password; the reason appears only in
  // the log, followed by the account key.
  const Case cases[] = {
      {"broken-account", "no player record: "},
      {"empty-account", "no records: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    std::string want =
        s.Wrap(Echo("") + "\n\033[0m\033[31m" + kIncorrect + AccountPrompt());
    EXPECT_EQ(want, LogIn(t, s, c.account, "correct horse"));
    EXPECT_TRUE(server.WaitLog(c.logged + login::AccountKey(c.account)))
        << server.Log();
  }
  EXPECT_TRUE(server.Running());
}

TEST(FrontEnd, SecondCreationOfTheSameAccountIDIsRefused) {
  Server server;
  Terminal a(server.Port()), b(server.Port());
  Screen sa = a.AnswerProbe();
  Screen sb = b.AnswerProbe();
  // Both pass the existence test before either has finished.
  for (Terminal* t : {&a, &b}) {
    // Each wait is for a phrase short enough to sit on one output line. A longer one could be
    // split by a fold and never match.
    t->ReadToAccountPrompt();
    t->Send("\n");
    t->ReadUntil("Enter text to use for your new account ID");
    t->Send("same-account-id\n");
    t->ReadUntil("Enter a password to use");
    t->Send("secret-password\n");
    t->ReadUntil("Enter your password again");
    t->Send("secret-password\n");
    t->ReadUntil("Enter a name for your character");
  }
  a.Send("Ann\n");
  a.ReadUntil("male or female?");
  a.Send("f\n");
  a.ReadUntil("You step into another world...");
  // The conflict shows only at the last step: the second terminal still gets through the name and
  // the gender, and is refused when its account would be created.
  b.Send("Bea\n");
  b.ReadUntil("male or female?");
  b.Send("f\n");
  // This phrase ends the account prompt, so the text read covers the refusal and shows that the
  // client is back where it can start again.
  std::string got = b.ReadUntil("to leave the server.");
  EXPECT_NE(
      std::string::npos,
      got.find("\033[31mSorry, another player has just created an account"))
      << testing::PrintToString(got);
  EXPECT_EQ(std::string::npos, got.find("You step into another world"));
  (void)sa;
  (void)sb;
}

TEST(FrontEnd, CreationCannotOverwriteAnAccountSavedMeanwhile) {
  Server server;
  Terminal a(server.Port());
  a.AnswerProbe();
  a.ReadToAccountPrompt();
  a.Send("\n");
  a.ReadUntil("Enter text to use for your new account ID");
  a.Send("race-account-1\n");
  a.ReadUntil("Enter a password to use");
  a.Send("secret-password\n");
  a.ReadUntil("Enter your password again");
  a.Send("secret-password\n");
  a.ReadUntil("Enter a name for your character");

  // Meanwhile another player creates the same account ID, saves and leaves.
  {
    // This player is gone before the first one finishes, so the refusal has to come from the saved
    // file and not from an account in use. Reading to the end of the connection makes sure that
    // quitting is over before the file is examined.
    Terminal b(server.Port());
    b.AnswerProbe();
    b.CreateAccount("race-account-1", "other-password", "Bea");
    b.ReadUntil("You see exits:");
    b.Send("quit\n");
    b.ReadToEOF();
  }
  const std::string file =
      server.PlayerFile(login::AccountKey("race-account-1"));
  ASSERT_TRUE(std::filesystem::exists(file));
  // The exact bytes are kept so that the comparison at the end detects any rewrite, even one that
  // would leave a valid account file.
  const std::string saved = ReadFile(file);

  a.Send("Ann\n");
  a.ReadUntil("male or female?");
  a.Send("f\n");
  std::string got = a.ReadUntil("to leave the server.");
  EXPECT_NE(
      std::string::npos,
      got.find("\033[31mSorry, another player has just created an account"))
      << testing::PrintToString(got);
  EXPECT_EQ(saved, ReadFile(file));
  EXPECT_NE(std::string::npos, saved.find("Bea"));
}

TEST(FrontEnd, OverlongLineAtAPromptIsRefusedAndTheNextReadNormally) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  // Eighty characters are one too many and 79 are accepted, as the next line shows. The refusal
  // brings no new prompt, but the server is still waiting for an account ID, so the next line is
  // taken as one.
  t.Send(std::string(80, 'x') + "\n");
  std::string want = s.Wrap("\033[31m\nYou type too much! Try again.");
  EXPECT_EQ(want, t.ReadUntil(want));
  std::string longest(79, 'y');
  t.Send(longest + "\n");
  // The echo is one 80-column word: folding leaves it whole.
  want = s.Wrap(Echo(longest) + Prompt("Enter the password for your account ID "
                                       "or just press enter to cancel."));
  EXPECT_EQ(want, t.ReadUntil(want));
}

TEST(FrontEnd, BackspaceTelnetNegotiationAndTypedAheadLines) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();

  // Backspace removes the character before it; a leading one is dropped.
  t.Send("\bab\bcdefghijkl\r\n");
  // The leading backspace has nothing to remove. Then "ab" loses its b to the second backspace and
  // "cdefghijkl" follows, which leaves "acdefghijkl". The carriage return before the line feed is
  // not part of the line.
  std::string want =
      s.Wrap(Echo("acdefghijkl") + Prompt("Enter the password for your account "
                                          "ID or just press enter to cancel."));
  EXPECT_EQ(want, t.ReadUntil(want));
  // An empty line cancels the password prompt and leads back to the account prompt, where QUIT is
  // understood.
  t.Send("\n");
  t.ReadToAccountPrompt();

  // Option negotiation, split across packets, never reaches the prompt: the
  // line is exactly QUIT, which ends the connection. The server answers:
  // it asks for the terminal type twice (the second name could differ),
  // refuses to echo, and marks the farewell with a go-ahead.
  t.Send("\xff\xfb\x18\xff\xfa\x18");
  // The pause makes it likely that the two parts arrive in separate reads, so the server has to
  // remember that it is inside a subnegotiation.
  std::this_thread::sleep_for(20ms);
  // The zero byte needs an explicit length, because a string built from a plain literal would stop
  // at it. In telnet a doubled 0xff stands for one data byte of 255; here it and a request to echo
  // sit between "QU" and "IT", and neither may end up in the line.
  t.Send(std::string("\x00", 1) + "XTERM\xff\xf0QU\xff\xff\xff\xfd\x01IT\r\n");
  std::string rest = t.ReadToEOF();
  const std::string sendType = "\xff\xfa\x18\x01\xff\xf0";
  // Equality over everything up to the end of the connection fixes the order of the answers: both
  // requests for the terminal type, the refusal to echo, the farewell, the go-ahead and last the
  // screen reset.
  EXPECT_EQ(sendType + sendType + "\xff\xfc\x01" + s.Wrap(kBye) + "\xff\xf9" +
                s.Reset(),
            rest);
}

TEST(FrontEnd, LinesTypedAheadOfAPromptAreLost) {
  Server server;
  Terminal t(server.Port());
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  // Both lines leave in one write. "abc" is too short for an account ID, so it would draw the
  // length error if it were read as the answer to the new prompt.
  t.Send("\nabc\n");
  t.ReadUntil(
      "Enter text to use for your new account ID or just press enter to "
      "cancel.");
  // The absence of an error can only be shown for a limited time, so the test listens for 300ms
  // after the prompt.
  std::string more = t.ReadFor(300ms);
  EXPECT_EQ(std::string::npos, more.find("Account ID must be at least"))
      << testing::PrintToString(more);
}

TEST(FrontEnd, QuitOnlyInUpperCaseLeaves) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  // In lower case the word is taken as an account ID and leads to the password prompt. In the
  // game, by contrast, other tests leave with "quit".
  t.Send("quit\n");
  t.ReadUntil("Enter the password for your account ID");
  t.Send("\n");
  t.ReadToAccountPrompt();
  t.Send("QUIT\n");
  EXPECT_EQ(s.Wrap(kBye) + s.Reset(), t.ReadToEOF());
}

// Sends line at a prompt and returns the one message that answers it.
std::string Answer(Terminal& t, const Screen& s, std::string_view line) {
  // Earlier output must have been read up to its input sequence; otherwise that older sequence
  // ends the read and each later answer is off by one.
  t.Send(std::string(line) + "\n");
  return t.ReadUntil(s.Input());
}

TEST(FrontEnd, CreationRefusesShortIDsAndPasswordsBadNamesAndGenders) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  const std::string kLetters = "must only contain the upper or lower cased";
  const std::string kLength = "must be a minimum of 3 letters in length";
  struct Step {
    std::string line, want;
  };
  // The values sit on both sides of each limit: 9 and 10 characters for the ID and the password, 2
  // and 16 letters for a name that may have 3 to 15. The name ending in the two UTF-8 bytes of an
  // accented letter and the one with a space break the letters rule. The final empty line cancels
  // at the gender prompt.
  const Step steps[] = {
      {"", "Enter text to use for your new account ID"},
      {"123456789", "Account ID must be at least 10 characters long."},
      {"1234567890", "Enter a password to use for your account ID"},
      {"123456789", "Password must be at least 10 characters long."},
      {"1234567890", "Enter your password again to confirm"},
      {"1234567890", "Enter a name for your character"},
      {"Al", kLength},
      {"Abcdefghijklmnop", kLength},
      {"Zo\xc3\xab", kLetters},
      {"Bob Smith", kLetters},
      {"bob", "Would you like bob to be male or female?"},
      {"man", "Please specify male or female."},
      {"", "Account creation cancelled."},
  };
  for (const auto& step : steps) {
    std::string got = Answer(t, s, step.line);
    EXPECT_NE(std::string::npos, got.find(step.want))
        << "after sending " << testing::PrintToString(step.line) << "\n"
        << testing::PrintToString(got);
  }
  // Each spelling gets its own connection and account ID, such as "gender-account-m", while the
  // character name repeats, so only the account ID has to be unique.
  for (std::string gender : {"m", "Male", "F"}) {
    Terminal u(server.Port());
    u.AnswerProbe();
    u.CreateAccount("gender-account-" + gender, "secret-password", "Bob",
                    gender);
  }
}

TEST(FrontEnd, LoginHasNoLengthRuleAndFailuresLeaveNoPermissions) {
  ServerOptions o;
  o.extra = "Login.Takeover: false";
  Server server(o);
  // An ID of 8 characters and a password of 5 could not be created at the prompts, which demand 10
  // for each. Logging in must still accept them.
  WriteAccount(server, "short-id", "short", "Cy");
  WriteAccount(server, "admin-account", "correct horse", "Ada",
               "Permissions: ADMIN\n");
  Terminal cy(server.Port());
  Screen sc = cy.AnswerProbe();
  cy.ReadToAccountPrompt();
  EXPECT_NE(std::string::npos,
            LogIn(cy, sc, "short-id", "short").find("Welcome back Cy!"));

  Terminal admin(server.Port());
  Screen sa = admin.AnswerProbe();
  admin.ReadToAccountPrompt();
  ASSERT_NE(std::string::npos,
            LogIn(admin, sa, "admin-account", "correct horse")
                .find("Welcome back Ada!"));

  // A wrong password, then the right one while the account is in use: neither
  // leaves the account's permissions behind for the account created next.
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  EXPECT_NE(std::string::npos,
            LogIn(t, s, "admin-account", "wrong horse").find(kIncorrect));
  EXPECT_NE(
      std::string::npos,
      LogIn(t, s, "admin-account", "correct horse").find("already logged in"));
  // The empty line starts the creation, then come the ID, the password twice and the name. The
  // gender is sent separately because its answer is checked.
  for (std::string_view line :
       {"", "plain-account", "secret-password", "secret-password", "Pat"}) {
    Answer(t, s, line);
  }
  EXPECT_NE(std::string::npos,
            Answer(t, s, "f").find("You step into another world..."));
  t.ReadUntil("You see exits:");
  t.ReadFor(100ms);
  // The command is used only as a probe: its refusal proves that the new player does not hold the
  // administrator's permission.
  t.Send("#DUMP\n");
  t.ReadUntil("You don't have permission to use #DUMP.");
}

TEST(Server, MaxPlayersRefusesAThirdConnection) {
  ServerOptions o;
  o.maxPlayers = 2;
  Server server(o);
  Terminal a(server.Port()), b(server.Port());
  a.AnswerProbe();
  a.ReadToAccountPrompt();
  b.AnswerProbe();
  b.ReadToAccountPrompt();
  // The third client reads straight to the end without answering a probe, because it is refused
  // before one is sent.
  Terminal c(server.Port());
  EXPECT_EQ(kServerFull, c.ReadToEOF());
  // A freed place admits the next one.
  a.Send("QUIT\n");
  a.ReadToEOF();
  // The client can see its connection close before the server has given the place back, so a short
  // pause keeps the next connection from being refused.
  std::this_thread::sleep_for(50ms);
  Terminal d(server.Port());
  d.AnswerProbe();
  d.ReadToAccountPrompt();
}

TEST(Server, QuotaRefusesTooManyAttemptsFromOneAddress) {
  ServerOptions o;
  o.extra = "Quota.Slots: 2\nQuota.Window: 60s\n";
  Server server(o);
  EXPECT_TRUE(
      server.WaitLog("IP Quota enabled, limit is 2 connections per "
                     "IP address within 1m0s"))
      << server.Log();
  // Two connections fill the two slots. Both answer the probe first, so the server has certainly
  // accepted them before the third attempt arrives.
  Terminal a(server.Port()), b(server.Port());
  a.AnswerProbe();
  b.AnswerProbe();
  Terminal c(server.Port());
  EXPECT_EQ(
      "\033[31m\nToo many connection attempts, please wait before trying "
      "again.\n\n\033[0m",
      c.ReadToEOF());
}

// Extra configuration without a final line feed: its last key keeps its
// value and the greeting after it stays the greeting.
TEST(Harness, ExtraWithoutFinalLineFeedTakesEffect) {
  ServerOptions o;
  o.extra = "Quota.Slots: 2\nQuota.Window: 60s";
  Server server(o);
  EXPECT_TRUE(
      server.WaitLog("IP Quota enabled, limit is 2 connections per "
                     "IP address within 1m0s"))
      << server.Log();
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  EXPECT_EQ(Greeting(s), t.ReadToAccountPrompt());
}

TEST(Server, ListensOnIPv6AndMasksIPv6Addresses) {
  ServerOptions o;
  o.host = "::1";
  // The short timeout makes the server end the connection itself, which produces the log line
  // holding the client's address.
  o.loginTimeout = "1s";
  Server server(o);
  std::string port = std::to_string(server.Port());
  EXPECT_NE(std::string::npos,
            server.Log().find("Accepting connections on: [::1]:" + port))
      << server.Log();
  Terminal t(server.Port(), true);
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.ReadToEOF();
  std::string cport = std::to_string(t.LocalPort());
  EXPECT_TRUE(server.WaitLog("client error: read tcp [::1]:" + port +
                             "->???:" + cport + ": i/o timeout"))
      << server.Log();
  EXPECT_EQ(std::string::npos, server.Log().find("[::1]:" + cport));
}

TEST(Server, IdleAtThePromptTimesOutWithMaskedAddress) {
  ServerOptions o;
  o.loginTimeout = "1s";
  Server server(o);
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.ReadToAccountPrompt();
  // The order is fixed: the idle message, the farewell, then the screen reset. The read may take 5
  // seconds, well above the 1 second after which the server gives up.
  EXPECT_EQ(s.Wrap(kIdle) + s.Wrap(kBye) + s.Reset(), t.ReadToEOF(5000ms));
  std::string port = std::to_string(server.Port());
  std::string cport = std::to_string(t.LocalPort());
  EXPECT_TRUE(server.WaitLog("client error: read tcp 127.0.0.1:" + port +
                             "->???:" + cport + ": i/o timeout"))
      << server.Log();
  EXPECT_EQ(std::string::npos, server.Log().find("127.0.0.1:" + cport));
}

TEST(Server, LogClientShowsAddresses) {
  ServerOptions o;
  o.loginTimeout = "1s";
  o.logClient = true;
  Server server(o);
  Terminal t(server.Port());
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  t.ReadToEOF(5000ms);
  std::string cport = std::to_string(t.LocalPort());
  EXPECT_TRUE(server.WaitLog("connection from: 127.0.0.1:" + cport));
  EXPECT_TRUE(server.WaitLog("->127.0.0.1:" + cport + ": i/o timeout"));
  EXPECT_TRUE(server.WaitLog("disconnect from: 127.0.0.1:" + cport));
}

// Logs an administrator in (a fixture account with ADMIN permission) and
// reads up to the end of the arrival.
void ArriveAsAdmin(const Server& server, Terminal& t, const Screen& s) {
  // Call this after the probe has been answered and before the account prompt is read. The
  // function returns void because ASSERT_NE needs that; a failed assertion leaves only this
  // function, and the calling test goes on.
  WriteAccount(server, "admin-account", "correct horse", "Ada",
               "Permissions: ADMIN\n");
  t.ReadToAccountPrompt();
  ASSERT_NE(
      std::string::npos,
      LogIn(t, s, "admin-account", "correct horse").find("Welcome back Ada!"));
  t.ReadUntil("You see exits:");
  // Reads whatever still follows the exits, so that later reads start with the answer to the
  // test's own command.
  t.ReadFor(100ms);
}

TEST(Game, FailingCommandEndsOnlyItsClient) {
  Server server;
  Terminal other(server.Port());
  Screen so = other.AnswerProbe();
  other.CreateAccount("bystander-01", "secret-password", "Bea");
  other.ReadUntil("You see exits:");

  Terminal admin(server.Port());
  Screen sa = admin.AnswerProbe();
  ArriveAsAdmin(server, admin, sa);
  std::string key = login::AccountKey("admin-account");
  // The file is deleted while the player is in the game, so finding it again at the end proves
  // that the failing command still led to a save.
  std::filesystem::remove(server.PlayerFile(key));

  admin.Send("#DEBUG PANIC\n");
  std::string rest = admin.ReadToEOF();
  EXPECT_NE(std::string::npos, rest.find("You panic!"))
      << testing::PrintToString(rest);
  EXPECT_NE(std::string::npos, rest.find(sa.Wrap(kBye) + sa.Reset()))
      << testing::PrintToString(rest);
  EXPECT_TRUE(server.WaitLog("client panicked: User panicked.\n"))
      << server.Log();
  EXPECT_TRUE(server.WaitLog("client error: client panicked")) << server.Log();
  // Quit through $QUIT: saved again.
  EXPECT_TRUE(server.WaitLog("Quitting: " + key)) << server.Log();
  EXPECT_TRUE(std::filesystem::exists(server.PlayerFile(key)));

  // Everyone else is still served, and the account is free again.
  other.ReadFor(100ms);
  other.Send("look\n");
  EXPECT_NE(std::string::npos,
            other.ReadUntil("You see exits:").find("[Test Hall]"));
  Terminal again(server.Port());
  Screen s2 = again.AnswerProbe();
  again.ReadToAccountPrompt();
  EXPECT_NE(std::string::npos,
            LogIn(again, s2, "admin-account", "correct horse")
                .find("Welcome back Ada!"));
  EXPECT_TRUE(server.Running());
  (void)so;
}

TEST(Game, WithDebugPanicAFailingCommandEndsTheServer) {
  ServerOptions o;
  o.extra = "Debug.Panic: true\n";
  Server server(o);
  Terminal admin(server.Port());
  Screen sa = admin.AnswerProbe();
  ArriveAsAdmin(server, admin, sa);
  admin.Send("#DEBUG PANIC\n");
  auto status = server.WaitExit();
  // An empty status means that the server did not exit in time. The assertion has to stop the test
  // there, because the next line dereferences the value.
  ASSERT_TRUE(status.has_value()) << server.Log();
  EXPECT_NE(0, *status);
  EXPECT_NE(std::string::npos, server.Log().find("User panicked."))
      << server.Log();
  // That phrase belongs to the path which ends a single client and carries on, so it must be
  // absent when the failure is let through.
  EXPECT_EQ(std::string::npos, server.Log().find("client panicked"));
}

TEST(Game, IdlePlayerIsTimedOutAfterTheIdleMessage) {
  ServerOptions o;
  o.idleTimeout = "1s";
  Server server(o);
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.CreateAccount("idle-account", "secret-password", "Ida");
  t.ReadUntil(s.Wrap(kIdle), 5000ms);
  EXPECT_EQ(s.Wrap(kBye) + s.Reset(), t.ReadToEOF());
  EXPECT_TRUE(server.WaitLog(": i/o timeout")) << server.Log();
  // The player was saved on the way out, and only once.
  std::string key = login::AccountKey("idle-account");
  EXPECT_TRUE(server.WaitLog("Quitting: " + key)) << server.Log();
  std::string log = server.Log();
  // The first and the last occurrence are at the same position only if there is exactly one. The
  // wait above rules out the case where both searches find nothing and compare equal.
  EXPECT_EQ(log.find("Quitting: " + key), log.rfind("Quitting: " + key));
  EXPECT_TRUE(std::filesystem::exists(server.PlayerFile(key)));
}

TEST(Game, OverlongLineInTheGameIsRefused) {
  Server server;
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.CreateAccount("long-account", "secret-password", "Lou");
  // The arrival text is read away first, so that what is collected later holds only the reaction
  // to the long line.
  t.ReadFor(200ms);
  t.Send(std::string(80, 'z') + "\n");
  // The refusal starts a line of its own at the bottom of the output region
  // (the line end comes right after its colour, before any text), so the
  // last line of output above it stays as it was.
  std::string want = s.Wrap("\033[31m\nYou type too much!");
  std::string got = t.ReadUntil(want);
  EXPECT_NE(std::string::npos, got.find(want)) << testing::PrintToString(got);
  // The refused line must not be echoed either, not even in part.
  EXPECT_EQ(std::string::npos, got.find("zzzz")) << testing::PrintToString(got);
}

TEST(Game, WorldWithoutStartLocationEndsTheConnectionPlainly) {
  ServerOptions o;
  o.noStart = true;
  Server server(o);
  Terminal t(server.Port());
  Screen s = t.AnswerProbe();
  t.CreateAccount("nowhere-account", "secret-password", "Nia");
  std::string rest = t.ReadToEOF();
  EXPECT_NE(std::string::npos, rest.find("no place where a player can start"))
      << testing::PrintToString(rest);
  EXPECT_NE(std::string::npos, rest.find(s.Wrap(kBye) + s.Reset()));
  EXPECT_TRUE(server.Running());
  // The account is free again for the next attempt.
  Terminal u(server.Port());
  u.AnswerProbe();
  // The same ID is created a second time, which works only if the first attempt left neither a
  // saved account nor a claim on the ID.
  u.CreateAccount("nowhere-account", "secret-password", "Nia");
}

TEST(Server, BuiltInConfigurationListensOn4001) {
  ServerOptions o;
  o.tarnvelDir = "NONE";
  Server server(o);
  ASSERT_TRUE(server.WaitLog("Using built-in configuration")) << server.Log();
  // Another server may hold the default port on this machine; either way
  // the address tried is the built-in one.
  auto found = [&] {
    std::string log = server.Log();
    return log.find(
               "Accepting connections on: 127.0.0.1:4001 (max players: "
               "1024)") != std::string::npos ||
           log.find("Error setting up listener: listen tcp 127.0.0.1:4001") !=
               std::string::npos;
  };
  // Polls for up to 500 times 10ms, about 5 seconds, and stops as soon as either line appears.
  for (int i = 0; i < 500 && !found(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(found()) << server.Log();
}

TEST(Server, MissingConfigurationFileStopsStartUp) {
  ServerOptions o;
  o.tarnvelDir = "/nonexistent/tarnvel/config.trj";
  Server server(o);
  // Waiting for the exit first means that the log is final when it is searched, so no further
  // polling is needed.
  auto status = server.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(0, *status);
  EXPECT_NE(std::string::npos, server.Log().find("Configuration error: "))
      << server.Log();
  EXPECT_NE(std::string::npos,
            server.Log().find("Found enviroment variable TARNVEL_DIR: "
                              "/nonexistent/tarnvel/config.trj"));
}

}  // namespace
}  // namespace tarnvel::e2e
