// End-to-end tests of what real MUD clients negotiate: scripted clients
// that answer the server's telnet offers the way TinyFugue and TinTin++ do,
// and one that answers nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace tarnvel::e2e {
namespace {

const std::string kIAC = "\xff";
const std::string kWillNaws = "\xff\xfb\x1f";
const std::string kWillTtype = "\xff\xfb\x18";
const std::string kDoEor = "\xff\xfd\x19";
const std::string kSendType = "\xff\xfa\x18\x01\xff\xf0";
const std::string kWillEcho = "\xff\xfb\x01";
const std::string kWontEcho = "\xff\xfc\x01";
const std::string kEOR = "\xff\xef";
const std::string kGA = "\xff\xf9";
const std::string kDoBinary = std::string("\xff\xfd\x00", 3);

std::string Naws(int w, int h) {
  return std::string{'\xff',
                     '\xfa',
                     '\x1f',
                     static_cast<char>(w >> 8),
                     static_cast<char>(w & 255),
                     static_cast<char>(h >> 8),
                     static_cast<char>(h & 255),
                     '\xff',
                     '\xf0'};
}

std::string TypeIs(std::string_view name) {
  return std::string("\xff\xfa\x18\x00", 4) + std::string(name) + "\xff\xf0";
}

std::size_t Count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (auto i = hay.find(needle); i != std::string_view::npos;
       i = hay.find(needle, i + needle.size()))
    ++n;
  return n;
}

// A scripted MUD client over a Terminal: it answers the window size and
// terminal type requests as the client it stands for, and agrees to the
// server's echo requests, so that the server's side of each exchange runs
// as it would with the real client. Everything it read is kept.
class MudClient {
 public:
  // eor: the client agrees to end-of-record marks, as the MUD clients do;
  // a terminal's telnet refuses them.
  MudClient(int port, std::vector<std::string> types, int w, int h,
            bool eor = true)
      : t_(port), types_(std::move(types)), w_(w), h_(h), eor_(eor) {}

  // Answers the offers once the probe text has come, as a client too slow
  // for the server's wait: the window size, the terminal type and EOR.
  void Connect() {
    std::string probe = t_.ReadUntil("\033[6n");
    EXPECT_EQ(Offers() + ProbeText(), probe);
    answer();
  }

  // Answers the offers as soon as they come, as MUD clients do.
  void ConnectAtOnce() {
    all_ += t_.ReadUntil(Offers());
    answer();
  }

  // Reads until needle, answering echo requests met on the way.
  std::string Read(std::string_view needle) {
    std::string got = t_.ReadUntil(needle);
    for (std::size_t i = 0; i + 2 < got.size(); ++i) {
      if (got.compare(i, 3, kWillEcho) == 0) t_.Send("\xff\xfd\x01");
      if (got.compare(i, 3, kWontEcho) == 0) t_.Send("\xff\xfe\x01");
    }
    all_ += got;
    return got;
  }

  void Type(std::string_view line) { t_.Send(std::string(line) + "\r\n"); }
  Terminal& Raw() { return t_; }
  const std::string& All() const { return all_; }

 private:
  void answer() {
    t_.Send(kWillNaws + Naws(w_, h_) + kWillTtype +
            (eor_ ? kDoEor : "\xff\xfe\x19"));
    for (const std::string& type : types_) {
      Read(kSendType);
      t_.Send(TypeIs(type));
    }
    // The client's answer to the request for binary input.
    Read(kDoBinary);
    t_.Send(std::string("\xff\xfc\x00", 3));
  }

  Terminal t_;
  std::vector<std::string> types_;
  int w_, h_;
  bool eor_;
  std::string all_;
};

ServerOptions WithConfig(std::string extra) {
  ServerOptions options;
  options.extra = std::move(extra);
  return options;
}

// The sequences of the screen layout that a plain client must never get.
void ExpectNoCursorControl(const std::string& out) {
  EXPECT_EQ(std::string::npos, out.find("\033"
                                        "7"))
      << "cursor save";
  EXPECT_EQ(std::string::npos, out.find("\033"
                                        "8"))
      << "cursor restore";
  for (auto i = out.find("\033["); i != std::string::npos;
       i = out.find("\033[", i + 1)) {
    auto j = i + 2;
    while (j < out.size() && (isdigit(out[j]) || out[j] == ';')) ++j;
    ASSERT_LT(j, out.size());
    EXPECT_EQ('m', out[j]) << "not a colour: "
                           << testing::PrintToString(out.substr(i, j - i + 1));
  }
}

TEST(Clients, TinyFugueGetsItsSizeWithoutEnterAndPlainMarkedLines) {
  Server server;
  MudClient tf(server.Port(), {"TINYFUGUE", "ANSI-ATTR", "ANSI-ATTR"}, 120, 40);
  tf.Connect();
  // No Enter was pressed: the window size ended the probe. At 118 columns
  // the account prompt is one line, and it ends with a line end and EOR.
  tf.Read(std::string(kAccountPrompt) + "\r\n" + kEOR);

  tf.Type("");
  tf.Read(
      "Enter text to use for your new account ID or just press enter to "
      "cancel.\r\n" +
      kEOR);
  tf.Type("tf-account-1");
  // The password prompt is announced by WILL ECHO and shows at once.
  std::string prompt = tf.Read(
      "Enter a password to use for your account ID or just press enter to "
      "cancel.\r\n" +
      kEOR);
  EXPECT_TRUE(prompt.starts_with(kWillEcho)) << testing::PrintToString(prompt);
  tf.Type("secret-password");
  tf.Read(
      "Enter your password again to confirm or just press enter to "
      "cancel.\r\n" +
      kEOR);
  tf.Type("secret-password");
  tf.Read("Enter a name for your character or just press enter to cancel.");
  tf.Type("Fugue");
  tf.Read("to be male or female? Or just press enter to cancel.");
  tf.Type("m");
  tf.Read("You step into another world...");
  // The room and its exits come at once, whole lines, and the health is the
  // prompt after them.
  const std::string status =
      "\033[0m\033[44m\033[37m Health: 30/30\033[0m" + kEOR;
  const std::string exits = "\033[36mYou see exits: \033[0mnorth\r\n";
  tf.Read(exits + status);

  tf.Type("look");
  std::string look = tf.Read(exits + status);
  EXPECT_NE(std::string::npos, look.find("[Test Hall]")) << look;
  tf.Type("north");
  tf.Read("[Test Garden]");
  tf.Read(status);
  tf.Type("quit");
  tf.Read("Bye bye!");
  std::string rest = tf.Raw().ReadToEOF();
  ExpectNoCursorControl(tf.All() + rest);
  EXPECT_EQ(Count(tf.All(), kWillEcho), 1u);
  EXPECT_EQ(Count(tf.All(), kWontEcho), 1u);
}

TEST(Clients, TinTinGetsItsSizeAndTheFullLayoutWithEOR) {
  Server server;
  MudClient tt(server.Port(), {"TINTIN++", "XTERM-256COLOR", "MTTS 271"}, 100,
               30);
  tt.Connect();
  const Screen s{100, 30};
  std::string start = tt.Read(s.Setup());
  EXPECT_EQ(ProbeEnd(30) + s.Setup(), start);
  tt.Read("enter QUIT to leave the\r\nserver." + s.Input() + kEOR);
  tt.Type("QUIT");
  std::string rest = tt.Raw().ReadToEOF();
  EXPECT_EQ(s.Wrap("\033[32m\nBye bye!\n\n") + kEOR + s.Reset(), rest);
}

TEST(Clients, TinTinInScreenReaderModeGetsPlainLines) {
  Server server;
  MudClient tt(server.Port(), {"TINTIN++", "XTERM-256COLOR", "MTTS 335"}, 100,
               30);
  tt.Connect();
  std::string start = tt.Read(std::string(kAccountPrompt) + "\r\n" + kEOR);
  ExpectNoCursorControl(start);
}

// Where a client tells its window size and terminal type before the probe
// text would go out, it never gets the text: a screen reader hears neither
// the probe nor a cleared screen, and no cursor report comes back to leave
// its "R" in the first line.
TEST(Clients, AScreenReaderThatAnswersAtOnceGetsNoProbeAndNoCursorCodes) {
  // A wait far beyond what the answers take, so that a busy machine cannot
  // make the client late.
  Server server(WithConfig("Login.ProbeWait: 5s\n"));
  MudClient tt(server.Port(), {"TINTIN++", "XTERM-256COLOR", "MTTS 335"}, 100,
               30);
  tt.ConnectAtOnce();
  tt.Read(std::string(kAccountPrompt) + "\r\n" + kEOR);
  tt.Type("");
  tt.Read("just press enter to cancel.\r\n" + kEOR);
  tt.Type("reader-account-1");
  tt.Read("just press enter to cancel.\r\n" + kEOR);
  tt.Type("secret-password");
  tt.Read("just press enter to cancel.\r\n" + kEOR);
  tt.Type("secret-password");
  tt.Read("just press enter to cancel.\r\n" + kEOR);
  tt.Type("Reada");
  tt.Read("Or just press enter to cancel.\r\n" + kEOR);
  tt.Type("f");
  tt.Read("You see exits: \033[0mnorth\r\n");
  tt.Type("say ready");
  // The line comes back as typed, nothing of a report in front of it.
  const std::string said = tt.Read("Talking to yourself again?");
  EXPECT_TRUE(
      said.ends_with("\033[0m\033[35m>say ready\033[0m\r\n\033[33m"
                     "Talking to yourself again?"))
      << testing::PrintToString(said);
  tt.Type("quit");
  tt.Read("Bye bye!");
  const std::string all = tt.All() + tt.Raw().ReadToEOF();
  for (std::string_view code : {"\033[2J", "\033[6n", "\033[255;255H"}) {
    EXPECT_EQ(std::string::npos, all.find(code))
        << testing::PrintToString(code);
  }
  EXPECT_EQ(std::string::npos, all.find("Will try to determine"));
  ExpectNoCursorControl(all);
}

TEST(Clients, LayoutSettingForcesEitherMode) {
  {
    Server server(WithConfig("Server.Layout: full\n"));
    MudClient tf(server.Port(), {"TINYFUGUE", "ANSI-ATTR", "ANSI-ATTR"}, 120,
                 40);
    tf.Connect();
    const Screen s{120, 40};
    EXPECT_EQ(ProbeEnd(40) + s.Setup(), tf.Read(s.Setup()));
  }
  {
    Server server(WithConfig("Server.Layout: plain\n"));
    Terminal raw(server.Port());
    raw.ReadUntil("\033[6n");
    raw.Send("\033[25;80R");
    // A client that negotiates nothing gets no marks, only lines.
    std::string out = raw.ReadUntil("to leave the server.\r\n");
    ExpectNoCursorControl(out);
    EXPECT_EQ(std::string::npos, out.find(kIAC));
  }
}

TEST(Clients, RawClientGetsNothingOfTelnetBeyondTheOffers) {
  Server server;
  Terminal raw(server.Port());
  raw.AnswerProbe();
  std::string all;
  raw.CreateAccount("raw-account-1", "secret-password", "Rawley");
  raw.Send("look\n");
  all += raw.ReadUntil("You see exits: \033[0mnorth");
  raw.Send("quit\n");
  all += raw.ReadToEOF();
  EXPECT_EQ(std::string::npos, all.find(kIAC)) << testing::PrintToString(all);
}

TEST(Clients, WindowSizeChangeRelaysTheScreen) {
  Server server;
  MudClient tt(server.Port(), {"XTERM", "XTERM"}, 100, 30, false);
  tt.Connect();
  tt.Read("server." + Screen{100, 30}.Input() + kGA);
  tt.Raw().Send(Naws(80, 24));
  const Screen s{80, 24};
  tt.Read(ProbeEnd(24) + "\033[22;1H\033[44m\033[37m\033[0K Terminal: 80x24" +
          s.Input());
  tt.Type("QUIT");
  EXPECT_EQ(s.Wrap("\033[32m\nBye bye!\n\n") + kGA + s.Reset(),
            tt.Raw().ReadToEOF());
}

// One way through the password prompts, and the order in which the server
// must ask for echo to be hidden (+) and given back (-).
struct EchoPath {
  std::string name;
  std::vector<std::string> lines;
  std::string want;
  // Waits for the login time-out at the last prompt instead of leaving.
  bool timeOut = false;
};

TEST(Clients, EveryPasswordPromptHidesTheEchoAndGivesItBack) {
  const std::vector<EchoPath> paths = {
      {"wrong password", {"someone-else", "wrong-password"}, "+-"},
      {"cancelled login", {"someone-else", ""}, "+-"},
      {"creation: too short, mismatch, then cancelled",
       {"", "echo-account", "short", "secret-password", "other-password",
        "secret-password", ""},
       "+-"},
      {"creation: passwords agree, on to the name",
       {"", "echo-account", "secret-password", "secret-password"},
       "+-"},
      {"creation: cancelled at the first password",
       {"", "echo-account", ""},
       "+-"},
      {"time-out at the password prompt", {"someone-else"}, "+-", true},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    ServerOptions options;
    options.loginTimeout = "1s";
    Server server(options);
    MudClient c(server.Port(), {"XTERM", "XTERM"}, 80, 25, false);
    c.Connect();
    c.Read("server." + Screen{80, 25}.Input() + kGA);
    for (const std::string& line : p.lines) {
      c.Type(line);
      c.Read(kGA);
    }
    if (p.timeOut) {
      c.Read("Idle connection terminated by server.");
    } else {
      c.Raw().Send("QUIT\r\n");
    }
    c.Read("Bye bye!");
    std::string order;
    const std::string& all = c.All();
    for (std::size_t i = 0; i + 2 < all.size(); ++i) {
      if (all.compare(i, 3, kWillEcho) == 0) order += '+';
      if (all.compare(i, 3, kWontEcho) == 0) order += '-';
    }
    EXPECT_EQ(p.want, order);
  }
}

TEST(Clients, SuccessfulLoginHidesTheEchoAndGivesItBack) {
  Server server;
  {
    // A character made and saved by quitting, to log in to.
    Terminal raw(server.Port());
    raw.AnswerProbe();
    raw.CreateAccount("login-account", "secret-password", "Lora");
    raw.Send("quit\n");
    raw.ReadToEOF();
  }
  MudClient c(server.Port(), {"XTERM", "XTERM"}, 80, 25, false);
  c.Connect();
  c.Read("server." + Screen{80, 25}.Input() + kGA);
  c.Type("login-account");
  std::string prompt = c.Read(kGA);
  EXPECT_TRUE(prompt.starts_with(kWillEcho)) << testing::PrintToString(prompt);
  c.Type("secret-password");
  std::string welcome = c.Read("Welcome back Lora!");
  EXPECT_TRUE(welcome.starts_with(kWontEcho))
      << testing::PrintToString(welcome);
  EXPECT_EQ(std::string::npos, c.All().find("secret-password"));
  c.Type("quit");
  c.Read("Bye bye!");
}

}  // namespace
}  // namespace tarnvel::e2e
