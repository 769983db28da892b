/*
 * Tests the bot files at three depths: as text and records read back from disk, as a character
 * assembled by the core's player loading, and as accounts used to log in over a loopback
 * connection. MakeBotsTest gives each test its own directory and collects the log. BotLogin builds
 * on it with a one-room world and an acceptor served by two threads, which have to be stopped
 * before the world is taken down. Each test makes its own bots, at a low hash cost unless the cost
 * is what it tests.
 */
#include "cmd/makebots/bots.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "config/path.h"
#include "core/bwl.h"
#include "core/command.h"
#include "core/player_assembly.h"
#include "core/thing.h"
#include "log/log.h"
#include "login/login.h"
#include "login/password.h"
#include "mailbox/mailbox.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "support/script_client.h"
#include "support/temp_dir.h"
#include "term/term.h"

namespace tarnvel::makebots {
namespace {

namespace fs = std::filesystem;
using asio::ip::tcp;
using core::AnyKey;
using core::AsKey;
using core::IntKey;
using core::IsKey;
using namespace std::chrono_literals;

// The file at path, or "" when there is none.
std::string ReadFile(const fs::path& path) {
  return config::ReadFile(path.string()).value_or("");
}

// The casts matter: std::isspace is undefined for a negative char, which a byte above 127 can be.
std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// The largest number has 12 digits, so with "Bot" its name reaches the limit of 15 letters
// exactly.
TEST(CharacterName, SpellsTheDigitsAsAValidName) {
  struct Case {
    std::int64_t number;
    std::string want;
  };
  const Case cases[] = {
      {0, "Bota"},   {9, "Botj"},       {10, "Botba"},
      {12, "Botbc"}, {1999, "Botbjjj"}, {999'999'999'999, "Botjjjjjjjjjjjj"},
  };
  // The front end's rule for a character's name.
  const RE2 letters("^[a-zA-Z]+$");
  for (const auto& c : cases) {
    std::string got = CharacterName(c.number);
    EXPECT_EQ(c.want, got) << c.number;
    EXPECT_TRUE(RE2::FullMatch(got, letters)) << c.number;
    EXPECT_GE(got.size(), 3u) << c.number;
    EXPECT_LE(got.size(), 15u) << c.number;
  }
  EXPECT_EQ("BOT10", BotID(10));
}

// Catches the log in log_, under a mutex because clients in BotLogin log from the pool's threads.
class MakeBotsTest : public testing::Test {
 protected:
  void SetUp() override {
    log::SetSink([this](std::string_view line) {
      std::lock_guard l(logMu_);
      log_.append(line);
    });
  }

  // The sink captures this, so it has to be gone before the fixture is destroyed.
  void TearDown() override { log::SetSink(nullptr); }

  // A failure marks the test as failed but returns an empty Summary, so the caller carries on and
  // its own checks fail as well.
  Summary Make(std::int64_t first, std::int64_t count, bool force = false,
               login::HashCost cost = kLowCost) {
    auto made = MakeBots(Plan{first, count, dir_.string(), force, cost});
    EXPECT_TRUE(made) << made.error().ToString();
    return made.value_or(Summary{});
  }

  // The file is named after the account key, not the readable ID.
  fs::path File(std::int64_t number) const {
    return dir_ / "players" / (login::AccountKey(BotID(number)) + ".trj");
  }

  recordjar::Jar Jar(std::int64_t number) const {
    std::istringstream in(ReadFile(File(number)));
    return recordjar::Read(in, "description");
  }

  // The ceiling is 8 passes and 64 MiB, well above the dearest hash made here (2 passes, 19 MiB),
  // so a refusal can only come from the record or the password. The header is not const because
  // operator[] may insert a missing field.
  static login::Verdict Check(recordjar::Record& header,
                              std::string_view password) {
    return login::VerifyPassword(Trim(header["PASSWORD"]), Trim(header["SALT"]),
                                 password, {8, 64 * 1024});
  }

  std::string Log() {
    std::lock_guard l(logMu_);
    return log_;
  }

  // Must be declared before dir_, which is initialised from it.
  test::TempDir tmp_{"makebots"};
  const fs::path dir_ = tmp_.Path();
  std::mutex logMu_;
  std::string log_;
};

// Asks for bots 10 to 12 and checks the directory as a whole, then each file: the header that
// login reads, and the character record it points to.
TEST_F(MakeBotsTest, WritesOneAccountPerBotWhosePasswordIsItsName) {
  Summary s = Make(10, 3);
  EXPECT_EQ(3, s.written);
  EXPECT_EQ(0, s.kept);
  EXPECT_EQ((dir_ / "players").string(), s.playerDir);

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ / "players")) {
    files.push_back(e.path().filename().string());
  }
  // A directory is listed in no set order, so both lists are sorted before they are compared.
  std::sort(files.begin(), files.end());
  std::vector<std::string> want;
  for (int n : {10, 11, 12})
    want.push_back(login::AccountKey(BotID(n)) + ".trj");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, files);

  const auto now = std::chrono::system_clock::now();
  for (int n : {10, 11, 12}) {
    SCOPED_TRACE(BotID(n));
    recordjar::Jar jar = Jar(n);
    ASSERT_EQ(2u, jar.size());
    recordjar::Record& header = jar[0];
    EXPECT_EQ(login::AccountKey(BotID(n)), Trim(header["ACCOUNT"]));
    // What the front end checks at login; the hash holds its own salt.
    EXPECT_EQ("", Trim(header["SALT"]));
    EXPECT_TRUE(header.contains("SALT"));
    EXPECT_EQ(login::Verdict::kRight, Check(header, BotID(n)));
    // The next bot's name is a password of the same form, so this shows that the hash belongs to
    // this bot alone.
    EXPECT_EQ(login::Verdict::kWrong, Check(header, BotID(n + 1)));
    auto created = decode::DateTime(header["CREATED"]);
    EXPECT_LT(std::chrono::abs(now - created), 1min);
    EXPECT_TRUE(header.contains("PERMISSIONS"));
    // The header's PLAYER names the character's record by its REF; without this link the account
    // would lead to no character.
    EXPECT_EQ(decode::Keyword(header["PLAYER"]),
              decode::Keyword(jar[1]["REF"]));
    EXPECT_EQ(CharacterName(n), Trim(jar[1]["NAME"]));
    EXPECT_EQ(n % 2 == 0 ? "MALE" : "FEMALE", Trim(jar[1]["GENDER"]));

    auto perms = fs::status(File(n)).permissions();
    // Compares the whole mode, 0660, so any access for others fails the test too.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write |
                  fs::perms::group_read | fs::perms::group_write,
              perms);
  }
  // The numbers on either side of the range, to catch a loop that is off by one.
  EXPECT_FALSE(fs::exists(File(9)));
  EXPECT_FALSE(fs::exists(File(13)));
}

// Takes the first position of each name in the text and expects them to rise. "%%" comes last, so
// the fields must all stand before the first separator.
TEST_F(MakeBotsTest, HeaderFieldsComeInTheServersOrder) {
  Make(0, 1);
  const std::string text = ReadFile(File(0));
  std::vector<std::size_t> at;
  for (const char* field : {"Account:", "Created:", "Password:", "Permissions:",
                            "Player:", "Salt:", "%%"}) {
    auto pos = text.find(field);
    ASSERT_NE(std::string::npos, pos) << field << " in\n" << text;
    at.push_back(pos);
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

// The three bots have different passwords, so their hashes would differ even without a salt. The
// forced rewrite of bot 0 is what proves the point: same password, yet a fourth hash.
TEST_F(MakeBotsTest, EveryBotGetsAFreshSalt) {
  Make(0, 3);
  std::set<std::string> hashes;
  for (int n : {0, 1, 2}) hashes.insert(Trim(Jar(n)[0]["PASSWORD"]));
  Make(0, 1, true);
  hashes.insert(Trim(Jar(0)[0]["PASSWORD"]));
  EXPECT_EQ(4u, hashes.size());
}

// The cost can be read from the encoded hash: m is the memory in KiB and t the passes, so {2, 19 *
// 1024} gives m=19456,t=2.
TEST_F(MakeBotsTest, HashesAtThePlannedCost) {
  struct Case {
    login::HashCost cost;
    std::string prefix;
  } cases[] = {
      {kLowCost, "$argon2id$v=19$m=64,t=1,p=1$"},
      {login::HashCost{2, 19 * 1024}, "$argon2id$v=19$m=19456,t=2,p=1$"},
  };
  for (const Case& c : cases) {
    // Forced, because the second case finds the file of the first and would otherwise keep it.
    Make(0, 1, true, c.cost);
    EXPECT_TRUE(Trim(Jar(0)[0]["PASSWORD"]).starts_with(c.prefix))
        << Jar(0)[0]["PASSWORD"];
    EXPECT_EQ(login::Verdict::kRight, Check(Jar(0)[0], BotID(0)));
  }
}

// The file put there is no valid player file, which shows that it is judged by its existence and
// not by its content.
TEST_F(MakeBotsTest, ExistingFilesAreLeftAloneUnlessForced) {
  fs::create_directories(dir_ / "players");
  std::ofstream(File(11)) << "kept as it was\n";

  // Of 10, 11 and 12 only 11 exists, hence two written and one kept.
  Summary s = Make(10, 3);
  EXPECT_EQ(2, s.written);
  EXPECT_EQ(1, s.kept);
  EXPECT_EQ("kept as it was\n", ReadFile(File(11)));

  s = Make(10, 3, true);
  EXPECT_EQ(3, s.written);
  EXPECT_EQ(0, s.kept);
  recordjar::Jar jar = Jar(11);
  ASSERT_EQ(2u, jar.size());
  EXPECT_EQ(login::Verdict::kRight, Check(jar[0], "BOT11"));
  // The temporary file must have become the real one, not been left beside it.
  EXPECT_FALSE(
      fs::exists(dir_ / "players" / (login::AccountKey("BOT11") + ".tmp")));
}

// Each plan fails before the first hash is made, so the cost is left out of them.
TEST_F(MakeBotsTest, RefusesWhatCannotBeWritten) {
  struct Case {
    std::string name;
    Plan plan;
    std::string wantInError;
  };
  std::ofstream(dir_ / "plain-file") << "x";
  const Case cases[] = {
      {"data directory is a file", Plan{0, 1, (dir_ / "plain-file").string()},
       "cannot make"},
      {"numbers beyond 15 letters", Plan{999'999'999'999, 2, dir_.string()},
       "out of range"},
      {"negative first", Plan{-1, 1, dir_.string()}, "out of range"},
  };
  for (const auto& c : cases) {
    auto made = MakeBots(c.plan);
    ASSERT_FALSE(made) << c.name;
    EXPECT_NE(std::string::npos, made.error().ToString().find(c.wantInError))
        << c.name << ": " << made.error().ToString();
  }
}

// Loads a bot's file without a connection, to check the character itself and that loading it logs
// no warning.
TEST_F(MakeBotsTest, FileIsAssembledByTheServersPlayerLoading) {
  Make(10, 1);
  recordjar::Jar jar = Jar(10);
  ASSERT_EQ(2u, jar.size());

  // Plays the part of the client: the account's Thing and the session's uid. The uid is taken from
  // Thing and so must be declared after it.
  struct {
    core::ThingPtr Thing = core::NewThing();
    std::string uid = Thing->UID();
  } c;
  c.Thing->As.Set(AsKey::Account, Trim(jar[0]["ACCOUNT"]));
  // Leaves out the first record, the account header, since the assembly treats the first record it
  // gets as the character.
  core::AssemblePlayer(recordjar::Jar(jar.begin() + 1, jar.end()), c.Thing,
                       c.uid, term::Status(25, 80));

  core::Thing& p = *c.Thing;
  // The assembled player replaces c.Thing but must keep the uid of the session.
  EXPECT_EQ(c.uid, p.UID());
  EXPECT_EQ("Botba", p.As[AsKey::Name]);
  EXPECT_EQ("MALE", p.As[AsKey::Gender]);
  EXPECT_TRUE(p.HasFlag(IsKey::Player));
  EXPECT_EQ(47u, p.Any[AnyKey::Body].size());
  EXPECT_EQ(30, p.Int[IntKey::HealthMaximum]);
  EXPECT_EQ(30, p.Int[IntKey::HealthCurrent]);
  const auto& alias = p.Any[AnyKey::Alias];
  EXPECT_NE(alias.end(), std::find(alias.begin(), alias.end(), "BOTBA"));
  EXPECT_NE(alias.end(), std::find(alias.begin(), alias.end(), "PLAYER"));
  EXPECT_EQ(std::string::npos, Log().find("warning")) << Log();

  // Things are freed under the world lock, as in the server's own code.
  std::lock_guard world(core::BWL);
  c.Thing->Free();
  c.Thing.reset();
}

// A bot's terminal: 80 by 25, and lines ended in CR LF. The sessions here
// have no MSSP description to offer.
class Terminal : public test::ScriptClient {
 public:
  explicit Terminal(int port) : ScriptClient(port) {
    SetLineEnd("\r\n");
    ExpectOffers(test::Offers(false));
  }

  // Answers the probe and logs in; returns what followed the password.
  std::string Login(std::string_view account, std::string_view password) {
    AnswerProbe(25, 80);
    return LogIn(account, password);
  }
};

// The server's client code in this process, on a one-room world, with the
// player directory that makebots writes to.
class BotLogin : public MakeBotsTest {
 protected:
  // The order matters: the files and the login context come first, then the room, and only then
  // the acceptor and its threads, so that no client can arrive before the world is ready.
  void SetUp() override {
    MakeBotsTest::SetUp();
    Make(10, 2);
    login::Settings settings;
    settings.playerPath = (dir_ / "players").string();
    settings.greeting = "Hello\n";
    logins_.emplace(settings);
    // A pointer into logins_, which therefore has to stay in place as long as clients run.
    options_.login = &*logins_;
    {
      std::lock_guard world(core::BWL);
      core::RegisterCommandHandlers();
      room_ = core::NewThing();
      room_->SetFlag(IsKey::Location | IsKey::Start);
      room_->As.Set(AsKey::Name, "Test room");
      core::Add(core::World, room_);
      core::WorldStart.push_back(room_);
    }
    acceptor_.open(tcp::v4());
    // Port 0 lets the system pick a free port, which Port() then reads back.
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    // Spawned before the threads start, since io_.run() returns at once when there is no work.
    asio::co_spawn(io_, accept(), asio::detached);
    for (int i = 0; i < 2; ++i) pool_.emplace_back([this] { io_.run(); });
  }

  // Waits for the clients, stops the threads, and only then takes the world apart, so that no
  // session is still using it.
  void TearDown() override {
    // Every terminal is closed by now; let the clients see it and clean up
    // before their tasks are stopped.
    for (int i = 0; i < 500 && mailbox::Len() > 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(0u, mailbox::Len());
    io_.stop();
    for (auto& t : pool_) t.join();
    {
      std::lock_guard world(core::BWL);
      core::WorldStart.clear();
      core::World.clear();
      core::Players.clear();
      // Frees the players still in the room before the room itself.
      for (auto& [uid, p] : room_->Who) p->Free();
      room_->Free();
      room_.reset();
    }
    MakeBotsTest::TearDown();
  }

  // Serves connections until io_ stops, each in a task of its own, so a slow login does not hold
  // up the next terminal.
  asio::awaitable<void> accept() {
    for (;;) {
      // Each connection gets its own strand: two threads run io_, and the strand keeps one
      // client's handlers from running at the same time.
      auto conn = co_await acceptor_.async_accept(asio::make_strand(io_),
                                                  asio::use_awaitable);
      // Fetched before the call below, because conn is moved into the lambda and the arguments of
      // a call have no fixed order of evaluation.
      auto exec = conn.get_executor();
      asio::co_spawn(
          exec,
          [this, c = std::move(conn)]() mutable -> asio::awaitable<void> {
            auto cl =
                co_await client::New(net::Conn(std::move(c)), {}, options_);
            co_await cl->Play();
          },
          asio::detached);
    }
  }

  int Port() const { return acceptor_.local_endpoint().port(); }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::vector<std::thread> pool_;
  core::ThingPtr room_;
  std::optional<login::Context> logins_;
  client::Options options_;
};

// A whole round: log in, quit, compare the saved file with the one makebots wrote, and log in once
// more.
TEST_F(BotLogin, BotLogsInWithItsNameAndQuitsSaved) {
  const std::string before = ReadFile(File(10));
  {
    Terminal t(Port());
    std::string got = t.Login("BOT10", "BOT10");
    EXPECT_NE(std::string::npos, got.find("Welcome back Botba!")) << got;
    t.SendLine("QUIT");
    got = t.ReadUntil("You leave this world behind.");
    EXPECT_NE(std::string::npos, got.find("You have been saved.")) << got;
    // The session lets go of the account before it closes the connection;
    // a login in between would be told the account is still logged in.
    t.ReadToEOF();
  }
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("Login by: " + login::AccountKey("BOT10")))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("Quitting: " + login::AccountKey("BOT10")))
      << log;

  // The server's own save keeps the account as makebots made it.
  recordjar::Jar jar = Jar(10);
  std::istringstream in(before);
  recordjar::Jar old = recordjar::Read(in, "description");
  ASSERT_FALSE(jar.empty());
  ASSERT_FALSE(old.empty());
  // PASSWORD is in the list so that a login which replaced the cheap hash by a dearer one would be
  // noticed.
  for (const char* field : {"ACCOUNT", "SALT", "PASSWORD", "CREATED"}) {
    EXPECT_EQ(Trim(old[0][field]), Trim(jar[0][field])) << field;
  }

  // Shows that the file saved at QUIT can be loaded again and that the account is free.
  Terminal again(Port());
  std::string got = again.Login("BOT10", "BOT10");
  EXPECT_NE(std::string::npos, got.find("Welcome back Botba!")) << got;
}

// BOT11 is the right password of another existing account, so only a check against BOT10's own
// record can refuse it. The terminal is told that the ID or the password is wrong, while the log
// names the password.
TEST_F(BotLogin, AnotherBotsPasswordIsRefused) {
  Terminal t(Port());
  t.AnswerProbe(25, 80);
  t.ReadToAccountPrompt();
  t.SendLine("BOT10");
  t.ReadUntil("Enter the password");
  t.SendLine("BOT11");
  std::string got = t.ReadUntil("Account ID or password is incorrect.");
  EXPECT_NE(std::string::npos, got.find("Account ID or password is incorrect."))
      << got;
  EXPECT_NE(std::string::npos,
            Log().find("Invalid password for: " + login::AccountKey("BOT10")))
      << Log();
}

}  // namespace
}  // namespace tarnvel::makebots
