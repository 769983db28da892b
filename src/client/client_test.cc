#include "client/client.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/bwl.h"
#include "core/command.h"
#include "core/state.h"
#include "log/log.h"
#include "login/login.h"
#include "login/password.h"
#include "mailbox/mailbox.h"
#include "support/script_client.h"
#include "support/temp_dir.h"

namespace tarnvel::client {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A player's terminal: answers the probe without a size, and types its
// account's password. The sessions here have no MSSP description to offer.
constexpr std::string_view kPassword = "secret-password";

class Term : public test::ScriptClient {
 public:
  template <typename... Args>
  explicit Term(Args&&... args) : ScriptClient(std::forward<Args>(args)...) {
    ExpectOffers(test::Offers(false));
  }

  void Create(std::string_view account, std::string_view name) {
    AnswerProbe(0);
    CreateAccount(account, kPassword, name);
  }
  void Login(std::string_view account) {
    AnswerProbe(0);
    LogIn(account, kPassword);
  }
};

void Boom(core::state&) { throw std::runtime_error("handler exploded"); }

// SPAM answers with a screenful of text and counts how often it ran.
std::atomic<int> spammed{0};
void Spam(core::state& s) {
  ++spammed;
  s.Msg(s.actor, std::string(600, 's'));
}

// Runs clients in this process on a thread pool, over a one-room world in
// which the command BOOM fails and SPAM answers at length.
class InProcess : public testing::Test {
 protected:
  void SetUp() override {
    log::SetSink([this](std::string_view line) {
      std::lock_guard l(logMu_);
      log_.append(line);
    });
    std::filesystem::create_directories(dir_ / "players");
    login::Settings settings;
    settings.playerPath = (dir_ / "players").string();
    settings.greeting = "Hello\n";
    logins_.emplace(settings);
    options_.login = &*logins_;
    core::Settings core = core::cfg;
    core.playerPath = settings.playerPath;
    core::Config(core);
    {
      std::lock_guard world(core::BWL);
      core::RegisterCommandHandlers();
      core::commandHandlers["BOOM"] = Boom;
      core::commandHandlers["SPAM"] = Spam;
      room_ = core::NewThing();
      room_->SetFlag(core::IsKey::Location | core::IsKey::Start);
      room_->As.Set(core::AsKey::Name, "Test room");
      core::Add(core::World, room_);
      core::WorldStart.push_back(room_);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    asio::co_spawn(io_, accept(), asio::detached);
    for (int i = 0; i < 2; ++i) pool_.emplace_back([this] { io_.run(); });
  }

  void TearDown() override;

  void stop() {
    io_.stop();
    for (auto& t : pool_) t.join();
    {
      std::lock_guard world(core::BWL);
      core::commandHandlers.erase("BOOM");
      core::commandHandlers.erase("SPAM");
      core::WorldStart.clear();
      core::Players.clear();
      core::World.clear();
      for (auto& [uid, p] : room_->Who) p->Free();
      room_->Free();
      room_.reset();
    }
    log::SetSink(nullptr);
  }

  asio::awaitable<void> accept() {
    for (;;) {
      auto conn = co_await acceptor_.async_accept(asio::make_strand(io_),
                                                  asio::use_awaitable);
      auto exec = conn.get_executor();
      asio::co_spawn(
          exec,
          [this, c = std::move(conn)]() mutable -> asio::awaitable<void> {
            auto cl = co_await New(net::Conn(std::move(c)), {}, options_);
            co_await cl->Play();
          },
          asio::detached);
    }
  }

  int Port() const { return acceptor_.local_endpoint().port(); }
  std::string Log() {
    std::lock_guard l(logMu_);
    return log_;
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::vector<std::thread> pool_;
  test::TempDir tmp_{"client"};
  const std::filesystem::path dir_ = tmp_.Path();
  core::ThingPtr room_;
  std::optional<login::Context> logins_;
  Options options_;
  std::mutex logMu_;
  std::string log_;
};

TEST_F(InProcess, FailingCommandEndsOnlyThatClient) {
  Term other(Port());
  other.Create("other-account", "Oda");
  Term victim(Port());
  victim.Create("victim-account", "Vic");

  victim.Send("BOOM\n");
  victim.ReadUntil("Bye bye!");
  victim.ReadToEOF(2000ms);
  EXPECT_TRUE(victim.Closed());

  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("client panicked: handler exploded"))
      << log;
  // The player was quit through $QUIT: saved, and out of the world.
  EXPECT_TRUE(std::filesystem::exists(
      dir_ / "players" / (login::AccountKey("victim-account") + ".trj")));
  {
    std::lock_guard world(core::BWL);
    EXPECT_EQ(1u, core::Players.size());
    EXPECT_EQ(1u, room_->Who.size());
  }
  EXPECT_NE(std::string::npos, log.find("client error: client panicked"))
      << log;

  // The world lock is free and the other player is still served.
  bool locked = false;
  for (int i = 0; i < 100 && !locked; ++i) {
    std::unique_lock world(core::BWL, std::try_to_lock);
    locked = world.owns_lock();
    if (!locked) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(locked);
  other.Send("xyzzy\n");
  other.ReadUntil("Eh?");
  EXPECT_FALSE(other.Closed());
}

// Every way a session ends gives back all it held: its things and timed
// events, its mailbox and its account entry. A session that left anything
// behind would show here as counts that grow with each round.
TEST_F(InProcess, EndedSessionsLeaveNothingBehind) {
  auto counts = [this] {
    std::lock_guard world(core::BWL);
    return std::array<int64_t, 5>{
        core::ThingCount(), core::EventCount(),
        static_cast<int64_t>(mailbox::Len()),
        static_cast<int64_t>(logins_->accounts.Size()),
        static_cast<int64_t>(core::Players.size())};
  };
  // Cleanup finishes after the socket is closed: wait for it, boundedly.
  auto settled = [&](const std::array<int64_t, 5>& want) {
    auto got = counts();
    for (int i = 0; i < 200 && got != want; ++i) {
      std::this_thread::sleep_for(10ms);
      got = counts();
    }
    return got;
  };
  const auto before = counts();
  {
    Term t(Port());
    t.Create("leaving-account", "Lea");
    t.Send("LOOK\nQUIT\n");
    t.ReadToEOF(2000ms);
    EXPECT_TRUE(t.Closed());
  }
  EXPECT_EQ(before, settled(before)) << "after a new player quit";
  for (int round = 0; round < 3; ++round) {
    {
      Term t(Port());
      t.Login("leaving-account");
      t.Send("LOOK\n");
      t.ReadUntil("Test room");
      if (round % 2 == 0) {
        t.Send("QUIT\n");
        t.ReadToEOF(2000ms);
        EXPECT_TRUE(t.Closed()) << "round " << round;
      }
      // Otherwise the connection just drops.
    }
    EXPECT_EQ(before, settled(before))
        << "after returning player round " << round
        << (round % 2 == 0 ? " (QUIT)" : " (dropped)");
  }
  {
    // A connection dropped at the login prompts.
    Term t(Port());
    t.AnswerProbe(0);
    t.ReadToAccountPrompt();
  }
  EXPECT_EQ(before, settled(before)) << "after a drop at the prompts";
  {
    // A connection dropped before it answered the terminal probe: the end
    // is noticed at once, not at the login time-out.
    Term t(Port());
    t.ReadUntil("\033[6n");
  }
  EXPECT_EQ(before, settled(before)) << "after a drop at the terminal probe";
}

void InProcess::TearDown() {
  // Every client ends through its cleanup before the pool stops.
  for (int i = 0; i < 200 && mailbox::Len() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(0u, mailbox::Len());
  stop();
}

}  // namespace
}  // namespace tarnvel::client

namespace tarnvel::client {
namespace {

TEST_F(InProcess, TypedLinesAreDroppedWhileOutputWaits) {
  spammed = 0;
  {
    Term slow(Port(), test::ReceiveBuffer{1024});
    slow.Create("slow-account", "Sid");
    slow.ReadFor(200ms);
    // The player stops reading and types on: once more than ten messages
    // wait, further lines are dropped unseen.
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "SPAM\n";
    slow.Send(lines);
    int last = -1;
    for (int i = 0; i < 100 && (spammed == 0 || spammed != last); ++i) {
      last = spammed;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(spammed, 10);
    EXPECT_LT(spammed, 100);
  }
}

}  // namespace
}  // namespace tarnvel::client

namespace tarnvel::client {
namespace {

// deflate failing as a damaged stream does.
int brokenDeflate(z_stream_s*, int) { return -2; }  // Z_STREAM_ERROR

// Sessions whose MCCP2 streams fail at the first batch.
class BrokenCompression : public InProcess {
 protected:
  void SetUp() override {
    options_.terminal.deflate.deflate = brokenDeflate;
    InProcess::SetUp();
  }
};

TEST_F(BrokenCompression, ClosesTheConnectionAndIsLogged) {
  test::ScriptClient t(Port());
  // DO MCCP2 and WONT TTYPE with the Enter of the probe.
  t.Send("\xff\xfd\x56\xff\xfc\x18\r\n");
  t.ReadToEOF(5000ms);
  EXPECT_TRUE(t.Closed());
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("compression failed: deflate: stream error"))
      << log;
  EXPECT_NE(std::string::npos, log.find("client error: compression failed"))
      << log;
}

}  // namespace
}  // namespace tarnvel::client
