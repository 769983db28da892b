// End-to-end tests of talking between players and of the administrator's
// #DEBUG PANIC, against the real server binary.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"
#include "login/password.h"
#include "recordjar/recordjar.h"

namespace tarnvel::e2e {
namespace {

std::string Typed(std::string_view line, std::string_view reply) {
  return "\n\033[35m>" + std::string(line) + "\033[0m" + std::string(reply);
}

// Sends line from one terminal and checks what it and the other read.
void Exchange(Terminal& from, const Screen& sf, Terminal& to, const Screen& st,
              std::string_view line, std::string_view own,
              std::string_view heard) {
  from.Send(std::string(line) + "\n");
  const std::string want = sf.Wrap(Typed(line, own));
  EXPECT_EQ(want, from.ReadUntil(want)) << line;
  const std::string other = st.Wrap(heard);
  EXPECT_EQ(other, to.ReadUntil(other)) << line;
}

// Connections are dealt out to the server's threads in turn, so the
// visitors in between decide whether Ann and Bob share a thread: every line
// reaches each of them the same, from their own thread or from the other.
TEST(Talk, TwoPlayersEachSeeExactlyTheirLines) {
  struct Case {
    int threads;
    int visitorsBetween;
  };
  const Case cases[] = {{1, 0}, {2, 0}, {2, 1}, {3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, "
                                    << c.visitorsBetween << " in between");
    ServerOptions options;
    options.extra = fmt::format("Server.Threads: {}", c.threads);
    Server server(options);
    ASSERT_TRUE(
        server.WaitLog(fmt::format("Running on {} threads", c.threads)));
    Terminal ann(server.Port());
    Screen sa = ann.AnswerProbe();
    Arrive(ann, "talk-account-1", "Ann");
    for (int i = 0; i < c.visitorsBetween; ++i) {
      Terminal visitor(server.Port());
      visitor.AnswerProbe();
    }
    Terminal bob(server.Port());
    Screen sb = bob.AnswerProbe();
    Arrive(bob, "talk-account-2", "Bob");
    ann.ReadFor(100ms);

    Exchange(ann, sa, bob, sb, "say Good morning!",
             "\n\033[32mYou say: Good morning!",
             "\n\033[33mAnn says: Good morning!");
    Exchange(bob, sb, ann, sa, "tell ann Nice hat.",
             "\n\033[32mYou say to Ann: Nice hat.",
             "\n\033[32mBob says to you: Nice hat.");
    Exchange(ann, sa, bob, sb, "whisper bob it is Borrowed",
             "\n\033[32mYou whisper to Bob: it is Borrowed",
             "\n\033[32mAnn whispers to you: it is Borrowed");
    // Nothing else arrived for either of them.
    EXPECT_EQ("", ann.ReadFor(150ms));
    EXPECT_EQ("", bob.ReadFor(150ms));
  }
}

// Grants ADMIN in the account's player file.
void GrantAdmin(const std::string& path) {
  recordjar::Jar jar;
  {
    std::ifstream in(path);
    jar = recordjar::Read(in, "description");
  }
  ASSERT_FALSE(jar.empty()) << path;
  jar[0]["PERMISSIONS"] = "ADMIN";
  std::ofstream out(path, std::ios::trunc);
  recordjar::Write(jar, out, "description", {});
}

TEST(Talk, PanicEndsOnlyTheAdministratorsConnection) {
  Server server;
  {
    Terminal t(server.Port());
    t.AnswerProbe();
    Arrive(t, "panic-admin", "Ada");
    t.Send("quit\n");
    t.ReadToEOF();
  }
  ASSERT_TRUE(server.WaitLog("Quitting: " + login::AccountKey("panic-admin")))
      << server.Log();
  GrantAdmin(server.PlayerFile(login::AccountKey("panic-admin")));

  Terminal bob(server.Port());
  Screen sb = bob.AnswerProbe();
  Arrive(bob, "panic-bystander", "Bob");

  Terminal ada(server.Port());
  Screen sa = ada.AnswerProbe();
  ada.ReadToAccountPrompt();
  ada.Send("panic-admin\n");
  ada.ReadUntil("or just press enter to cancel." + sa.Input());
  ada.Send("secret-password\n");
  ada.ReadUntil("You see exits: \033[0mnorth");

  ada.Send("#debug panic\n");
  const std::string left = ada.ReadToEOF();
  EXPECT_NE(std::string::npos, left.find("You panic!"))
      << testing::PrintToString(left);
  EXPECT_TRUE(server.WaitLog("User panicked.")) << server.Log();
  EXPECT_TRUE(server.Running());

  bob.ReadFor(200ms);
  bob.Send("/whoami\n");
  const std::string me = sb.Wrap(Typed("/whoami", "\n\033[32mYou are Bob."));
  EXPECT_EQ(me, bob.ReadUntil(me));
}

}  // namespace
}  // namespace tarnvel::e2e
