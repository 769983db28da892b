#include "login/login.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/path.h"
#include "core/bwl.h"
#include "login/password.h"
#include "support/temp_dir.h"

namespace tarnvel::login {
namespace {

using core::AsKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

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
  void Log(std::string_view text, std::source_location) const override {
    log.append(text).append("\n");
  }
  std::string RemoteAddress() const override { return "127.0.0.1:5000"; }
  std::string StatusSeq() const override { return "status"; }

  std::vector<std::string> sent;
  // Each change of hidden input, in order: true hides, false gives back.
  std::vector<bool> echoChanges;
  mutable std::string log;

 private:
  std::deque<std::string> lines_;
  bool failed_ = false;
  bool hidden_ = false;
};

class LoginTest : public testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    s.greeting = "Hello\n";
    s.playerPath = dir_.string();
    s.hashCost = kCheap;
    s.throttle.delay = std::chrono::nanoseconds(0);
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
