#include "login/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/path.h"
#include "core/bwl.h"
#include "login/password.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tarnvel::login {
namespace {

using core::AsKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr std::string_view kGreeting = "\n\033[0mHello\n";
constexpr std::string_view kAccountPrompt =
    "\n\033[0mEnter your account ID or just press enter to create a new "
    "account, enter QUIT to leave the server.";
constexpr std::string_view kPasswordPrompt =
    "\n\033[0mEnter the password for your account ID or just press enter to "
    "cancel.";
constexpr HashCost kCheap = {1, 8};

// A session that types the lines it was given, one a prompt, and fails
// once they are used up; it keeps what the login sends, logs and asks of
// the terminal.
class ScriptedPeer : public Peer {
 public:
  explicit ScriptedPeer(std::vector<std::string> lines)
      : lines_(lines.begin(), lines.end()) {}

  asio::awaitable<std::optional<std::string>> ReadLine(
      std::chrono::nanoseconds) override {
    if (lines_.empty()) {
      failed_ = true;
      co_return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    co_return line;
  }
  void Send(std::string_view text) override { sent.emplace_back(text); }
  void HideInput(bool hidden) override {
    if (hidden != hidden_) echoChanges.push_back(hidden);
    hidden_ = hidden;
  }
  bool Failed() const override { return failed_; }
  // The session ends: reads fail, and waits end early.
  void Hangup() { failed_ = true; }
  void Log(std::string_view text, std::source_location) const override {
    log.append(text).append("\n");
  }
  std::string RemoteAddress() const override { return "127.0.0.1:5000"; }
  std::string StatusSeq() const override { return "status"; }
  std::chrono::nanoseconds Shortened(
      std::chrono::nanoseconds wait) const override {
    return cut.count() > 0 ? std::min(wait, cut) : wait;
  }
  std::weak_ptr<Seat> AccountSeat() const override { return seat; }
  void TookOver(const core::ThingPtr& character) override {
    tookOver = character;
  }

  std::vector<std::string> sent;
  // What waits that are no reads are cut to, as by scarce login places;
  // nothing when 0.
  std::chrono::nanoseconds cut{0};
  // Each change of hidden input, in order: true hides, false gives back.
  std::vector<bool> echoChanges;
  mutable std::string log;
  // The session's seat, if it offers one, and the character it was told it
  // took over.
  std::shared_ptr<Seat> seat;
  core::ThingPtr tookOver;

 private:
  std::deque<std::string> lines_;
  bool failed_ = false;
  bool hidden_ = false;
};

// The session playing an account: gives its character up when asked, if it
// has one in play.
class HoldingSeat : public Seat {
 public:
  HoldingSeat(Accounts& accounts, core::ThingPtr character)
      : accounts_(accounts), character_(std::move(character)) {}
  void Surrender(const std::string& key, const Taker& taker,
                 Given done) override {
    ++asked;
    const bool gives = character_ && accounts_.Hand(key, this, taker.seat);
    done(gives ? character_ : nullptr);
  }
  int asked = 0;

 private:
  Accounts& accounts_;
  core::ThingPtr character_;
};

class LoginTest : public testing::Test {
 protected:
  void SetUp() override { Start(true); }
  // A fresh shared context, with takeovers on or off.
  void Start(bool takeover) {
    Settings s;
    s.greeting = "Hello\n";
    s.playerPath = dir_.string();
    s.hashCost = kCheap;
    s.throttle.delay = std::chrono::nanoseconds(0);
    s.takeover = takeover;
    ctx_.emplace(s);
  }
  void TearDown() override {
    std::lock_guard world(core::BWL);
    for (auto& t : things_) t->Free();
  }

  // Runs one login over lines to its end; returns what Run returned.
  bool Run(ScriptedPeer& peer, std::string* entered = nullptr) {
    core::ThingPtr& thing = things_.emplace_back(core::NewThing());
    Login login(*ctx_, peer, thing, thing->UID());
    asio::io_context io;
    std::optional<bool> result;
    asio::co_spawn(io, login.Run(), [&](std::exception_ptr e, bool ok) {
      if (e) std::rethrow_exception(e);
      result = ok;
    });
    io.run();
    if (entered) *entered = login.EnteredAccount();
    return result.value();
  }

  // Writes an account file for id with password, whose player is Ann.
  void WriteAccount(const std::string& id, const std::string& password) {
    const std::string key = AccountKey(id);
    std::ofstream(dir_ / (key + ".trj"))
        << "Account: " << key << "\nCreated: Tue, 01 Jun 2021 18:04:05 +0000\n"
        << "Password: " << HashPassword(password, kCheap).value()
        << "\nPermissions: ADMIN\nPlayer: #UID-7\nSalt:\n%%\n"
        << "Ref: #UID-7\nName: Ann\n%%\n";
  }

  test::TempDir tmp_{"login"};
  const std::filesystem::path dir_ = tmp_.Path();
  std::optional<Context> ctx_;
  std::vector<core::ThingPtr> things_;
};

TEST_F(LoginTest, EmptyAccountLineGetsEchoExplanationAndPromptInOneMessage) {
  ScriptedPeer peer({""});
  EXPECT_FALSE(Run(peer));
  ASSERT_EQ(2u, peer.sent.size());
  EXPECT_EQ(std::string(kGreeting) + std::string(kAccountPrompt), peer.sent[0]);
  EXPECT_EQ(
      "\n\033[0m\033[35m>"
      "\n\033[0mYour account ID can be anything you can remember: an email "
      "address, a book title, a film title, a quote. You can use upper and "
      "lower case characters, numbers and symbols. The only restriction is it "
      "has to be at least 10 characters long. This is NOT your character's "
      "name, it is for your account ID for logging in only.\n"
      "\n\033[0mEnter text to use for your new account ID or just press enter "
      "to cancel.",
      peer.sent[1]);
}

TEST_F(LoginTest, QuitEndsAtOnceButLowerCaseQuitIsAnAccountID) {
  ScriptedPeer upper({"QUIT", "never read"});
  EXPECT_FALSE(Run(upper));
  EXPECT_EQ(1u, upper.sent.size());

  ScriptedPeer lower({"quit"});
  EXPECT_FALSE(Run(lower));
  ASSERT_EQ(2u, lower.sent.size());
  EXPECT_EQ("\n\033[0m\033[35m>quit" + std::string(kPasswordPrompt),
            lower.sent[1]);
}

TEST_F(LoginTest, CreationHidesBothPasswordsAndEntersTheAccount) {
  ScriptedPeer peer(
      {"", "a new account", "long password", "long password", "bob", "fEmAlE"});
  std::string entered;
  EXPECT_TRUE(Run(peer, &entered));
  EXPECT_EQ(AccountKey("a new account"), entered);
  EXPECT_TRUE(ctx_->accounts.Contains(entered));
  // Hidden from the first password prompt to the name prompt, once.
  EXPECT_THAT(peer.echoChanges, ElementsAre(true, false));
  for (const std::string& m : peer.sent) {
    EXPECT_THAT(m, Not(HasSubstr("long password")));
  }
  ASSERT_EQ(7u, peer.sent.size());
  EXPECT_EQ(
      "\n\033[0m\033[35m>fEmAlE\n\033[0m\033[32m\nYou step into another "
      "world...\n",
      peer.sent[6]);
  const core::Thing& t = *things_.back();
  EXPECT_EQ("bob", t.As[AsKey::Name]);
  EXPECT_EQ("FEMALE", t.As[AsKey::Gender]);
  EXPECT_EQ("status", t.As[AsKey::StatusSeq]);
  EXPECT_TRUE(t.HasFlag(core::IsKey::Player));
  // Nothing is written at creation.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(LoginTest, WrongPasswordIsRefusedThenTheRightOneAssemblesThePlayer) {
  WriteAccount("ann's account", "right password");
  const std::string key = AccountKey("ann's account");
  ScriptedPeer peer(
      {"ann's account", "wrong password", "ann's account", "right password"});
  std::string entered;
  EXPECT_TRUE(Run(peer, &entered));
  EXPECT_EQ(key, entered);
  ASSERT_EQ(5u, peer.sent.size());
  EXPECT_EQ(
      "\n\033[0m\033[35m>\n\033[0m\033[31mAccount ID or password is "
      "incorrect." +
          std::string(kAccountPrompt),
      peer.sent[2]);
  EXPECT_EQ("\n\033[0m\033[35m>\n\033[0m\033[32m\nWelcome back Ann!\n",
            peer.sent[4]);
  EXPECT_THAT(peer.log, HasSubstr("Invalid password for: " + key));
  EXPECT_THAT(peer.log, HasSubstr("Login by: " + key));
  const core::Thing& t = *things_.back();
  EXPECT_EQ("Ann", t.As[AsKey::Name]);
  EXPECT_EQ(std::vector<std::string>{"ADMIN"},
            t.Any[core::AnyKey::Permissions]);
}

TEST_F(LoginTest, AccountInUseIsRefusedUntilItIsLeft) {
  WriteAccount("ann's account", "right password");
  const std::string key = AccountKey("ann's account");
  ASSERT_TRUE(ctx_->accounts.Enter(key));
  ScriptedPeer busy({"ann's account", "right password"});
  std::string entered;
  EXPECT_FALSE(Run(busy, &entered));
  EXPECT_EQ("", entered);
  ASSERT_EQ(3u, busy.sent.size());
  EXPECT_THAT(busy.sent[2], HasSubstr("The account ID is already logged in."));

  ctx_->accounts.Leave(key);
  ScriptedPeer free({"ann's account", "right password"});
  EXPECT_TRUE(Run(free, &entered));
  EXPECT_EQ(key, entered);
}

TEST_F(LoginTest, RightPasswordTakesTheCharacterInPlayOver) {
  WriteAccount("ann's account", "right password");
  const std::string key = AccountKey("ann's account");
  core::ThingPtr ann = core::NewThing();
  ann->As.Set(AsKey::Name, "Ann in play");
  auto holder = std::make_shared<HoldingSeat>(ctx_->accounts, ann);
  ASSERT_TRUE(ctx_->accounts.Enter(key, holder));
  ScriptedPeer peer({"ann's account", "right password"});
  peer.seat = std::make_shared<HoldingSeat>(ctx_->accounts, nullptr);
  std::string entered;
  EXPECT_TRUE(Run(peer, &entered));
  EXPECT_EQ(key, entered);
  EXPECT_EQ(1, holder->asked);
  // The character as it stands, not the player of the file.
  EXPECT_EQ(ann, things_.back());
  EXPECT_EQ(ann, peer.tookOver);
  EXPECT_EQ("Ann in play", ann->As[AsKey::Name]);
  // The login only echoes; the game greets the player.
  ASSERT_EQ(3u, peer.sent.size());
  EXPECT_EQ("\n\033[0m\033[35m>", peer.sent[2]);
  EXPECT_THAT(peer.log,
              HasSubstr("Takeover of " + key + " from 127.0.0.1:5000"));
  EXPECT_THAT(peer.log, Not(HasSubstr("Login by")));
  ctx_->accounts.Leave(key, holder.get());
  EXPECT_TRUE(ctx_->accounts.Contains(key));
  ctx_->accounts.Leave(key, peer.seat.get());
  EXPECT_FALSE(ctx_->accounts.Contains(key));
}

TEST_F(LoginTest, AccountInUseIsKeptByItsHolderUnlessTakenOver) {
  WriteAccount("ann's account", "right password");
  const std::string key = AccountKey("ann's account");
  struct Case {
    std::string name;
    bool takeover;
    std::string password;
    bool inPlay;
    std::string_view answer;
    int asked;
  };
  const Case cases[] = {
      {"takeovers off", false, "right password", true,
       "The account ID is already logged in.", 0},
      {"wrong password", true, "wrong password", true,
       "Account ID or password is incorrect.", 0},
      {"nothing in play to give", true, "right password", false,
       "The account ID is already logged in.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.takeover);
    core::ThingPtr ann = things_.emplace_back(core::NewThing());
    auto holder =
        std::make_shared<HoldingSeat>(ctx_->accounts, c.inPlay ? ann : nullptr);
    ASSERT_TRUE(ctx_->accounts.Enter(key, holder));
    ScriptedPeer peer({"ann's account", c.password});
    peer.seat = std::make_shared<HoldingSeat>(ctx_->accounts, nullptr);
    std::string entered;
    EXPECT_FALSE(Run(peer, &entered));
    EXPECT_EQ("", entered);
    EXPECT_EQ(c.asked, holder->asked);
    EXPECT_EQ(nullptr, peer.tookOver);
    ASSERT_EQ(3u, peer.sent.size());
    EXPECT_THAT(peer.sent[2], HasSubstr(c.answer));
    EXPECT_THAT(peer.log, Not(HasSubstr("Takeover")));
    EXPECT_TRUE(ctx_->accounts.Hand(key, holder.get(), holder));
  }
}

// A file cut short is refused as unreadable, whatever the password, and
// left as it was.
TEST_F(LoginTest, FileCutShortIsRefusedAndLeftAlone) {
  WriteAccount("ann's account", "right password");
  const std::filesystem::path file =
      dir_ / (AccountKey("ann's account") + ".trj");
  const std::string whole = config::ReadFile(file.string()).value_or("");
  const std::string cut = whole.substr(0, whole.size() - 6);
  std::ofstream(file) << cut;
  ScriptedPeer peer({"ann's account", "right password"});
  std::string entered;
  EXPECT_FALSE(Run(peer, &entered));
  EXPECT_EQ("", entered);
  ASSERT_EQ(3u, peer.sent.size());
  EXPECT_EQ(
      "\n\033[0m\033[35m>\n\033[0m\033[31mYour account cannot be read just "
      "now. Please try again later." +
          std::string(kAccountPrompt),
      peer.sent[2]);
  EXPECT_THAT(peer.log, HasSubstr("Cannot read account file " + file.string() +
                                  ": it ends inside a record"));
  EXPECT_EQ(cut, config::ReadFile(file.string()).value_or(""));
}

// Two connections guessing at one account at once, on the clock of the
// account's turns; the hash pool is held until the test lets it go.
class TwoGuessersTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Settings s;
    s.playerPath = tmp_.Path();
    s.hashCost = kCheap;
    s.hashThreads = 1;
    s.throttle = {1s, 30s, 5, 15min};
    ctx_.emplace(s, [this] {
      return AccountTurns::Clock::time_point(
          std::chrono::nanoseconds(clock_.Now()));
    });
    if (GetParam()) {
      std::ofstream(std::filesystem::path(tmp_.Path()) / (key_ + ".trj"))
          << "Account: " << key_
          << "\nCreated: Tue, 01 Jun 2021 18:04:05 +0000\nPassword: "
          << HashPassword("right password", kCheap).value()
          << "\nSalt:\n%%\nRef: #UID-7\nName: Ann\n%%\n";
    }
  }
  void TearDown() override {
    std::lock_guard world(core::BWL);
    for (auto& t : things_) t->Free();
  }

  // Starts a login over lines; done is set when it ends.
  void Start(ScriptedPeer& peer, bool& done) {
    core::ThingPtr& thing = things_.emplace_back(core::NewThing());
    logins_.push_back(
        std::make_unique<Login>(*ctx_, peer, thing, thing->UID()));
    asio::co_spawn(io_, logins_.back()->Run(),
                   [&done](std::exception_ptr e, bool) {
                     if (e) std::rethrow_exception(e);
                     done = true;
                   });
  }
  // Runs the io until cond holds; a cap far beyond need for a loaded
  // machine, so that a fault fails instead of hanging.
  void RunUntil(const std::function<bool()>& cond) {
    const auto cap = std::chrono::steady_clock::now() + 30s;
    while (!cond() && std::chrono::steady_clock::now() < cap) {
      io_.run_one_for(100ms);
    }
    ASSERT_TRUE(cond());
  }

  test::TempDir tmp_{"guessers"};
  const std::string key_ = AccountKey("ann's account");
  test::ManualClock clock_;
  std::optional<Context> ctx_;
  asio::io_context io_;
  // Each Login keeps a reference to its thing: a deque keeps them in place.
  std::deque<core::ThingPtr> things_;
  std::vector<std::unique_ptr<Login>> logins_;
};

// The second guess waits, hashing nothing, while the first is checked, and
// then for the delay the first one's failure earned; an account ID with no
// file is served exactly alike.
TEST_P(TwoGuessersTest, SecondGuessWaitsForTheFirstAndTheDelayItEarned) {
  std::promise<void> hold;
  ctx_->hashes.Post([held = hold.get_future()] { held.wait(); });
  ScriptedPeer first({"ann's account", "wrong password"});
  ScriptedPeer second({"ann's account", "another wrong one"});
  bool firstDone = false, secondDone = false;
  Start(first, firstDone);
  Start(second, secondDone);
  RunUntil([&] { return ctx_->turns.Waiting(key_) == 1; });
  // The pool holds the blocker and the first check only.
  EXPECT_EQ(2u, ctx_->hashes.Pending());
  EXPECT_EQ(2u, second.sent.size());

  hold.set_value();
  RunUntil([&] { return ctx_->turns.Failures(key_) == 1; });
  first.Hangup();
  RunUntil([&] { return firstDone; });
  EXPECT_EQ(1u, ctx_->turns.Waiting(key_));
  EXPECT_EQ(2u, second.sent.size());

  clock_.Advance(1s);
  RunUntil([&] { return ctx_->turns.Failures(key_) == 2; });
  second.Hangup();
  RunUntil([&] { return secondDone; });
  EXPECT_THAT(second.log, HasSubstr(GetParam() ? "Invalid password for: " + key_
                                               : "Invalid account"));
  EXPECT_THAT(second.log, HasSubstr("Password check for " + key_ +
                                    " from 127.0.0.1:5000 waited "));
  EXPECT_THAT(second.log, HasSubstr("for the account's turn after 1 recent "
                                    "failures"));
  EXPECT_THAT(
      second.log,
      HasSubstr("Login failure 1 from 127.0.0.1:5000 (2 for " + key_ + ")"));
  EXPECT_EQ(0u, ctx_->turns.Lanes());
}

// A guess waiting for its turn obeys the login time-out as the session cuts
// it: it gives up unchecked, the account none the worse, the pool untouched.
TEST_P(TwoGuessersTest, WaitingGuessGivesUpOnceItsCutTimeOutPasses) {
  std::promise<void> hold;
  ctx_->hashes.Post([held = hold.get_future()] { held.wait(); });
  ScriptedPeer first({"ann's account", "wrong password"});
  ScriptedPeer second({"ann's account", "another wrong one"});
  second.cut = 2s;
  bool firstDone = false, secondDone = false;
  Start(first, firstDone);
  Start(second, secondDone);
  RunUntil([&] { return ctx_->turns.Waiting(key_) == 1; });
  clock_.Advance(2s);
  RunUntil([&] { return ctx_->turns.Waiting(key_) == 0; });
  EXPECT_THAT(second.log,
              HasSubstr("Password check for " + key_ +
                        " from 127.0.0.1:5000 given up after 2s waiting for "
                        "the account's turn, next prompt in 1s"));
  EXPECT_EQ(2u, ctx_->hashes.Pending());
  second.Hangup();
  RunUntil([&] { return secondDone; });
  EXPECT_EQ(0, ctx_->turns.Failures(key_));

  hold.set_value();
  RunUntil([&] { return ctx_->turns.Failures(key_) == 1; });
  first.Hangup();
  RunUntil([&] { return firstDone; });
}

INSTANTIATE_TEST_SUITE_P(KnownAndUnknownAccounts, TwoGuessersTest,
                         testing::Bool(), [](const auto& info) {
                           return info.param ? "Known" : "Unknown";
                         });

TEST(Accounts, OnlyOneOfManyRacingEntriesWins) {
  Accounts accounts;
  std::atomic<int> won{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i) {
    racers.emplace_back([&] {
      if (accounts.Enter("key")) ++won;
    });
  }
  for (auto& r : racers) r.join();
  EXPECT_EQ(1, won.load());
  EXPECT_EQ(1u, accounts.Size());
  accounts.Leave("key");
  EXPECT_FALSE(accounts.Contains("key"));
  EXPECT_TRUE(accounts.Enter("key"));
}

}  // namespace
}  // namespace tarnvel::login
