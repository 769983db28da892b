// The login front end: the greeting, logging in to an account, and creating
// a new account with a password and a character.
#include <re2/re2.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <variant>

#include "client/client.h"
#include "client/login_throttle.h"
#include "client/password_store.h"
#include "core/bounds.h"
#include "login/password.h"
#include "login/player_file.h"
#include "recordjar/decode/decode.h"
#include "telnet/clean.h"
#include "telnet/hidden_input.h"

// g++ 12 misreads the sized delete of Asio's coroutine frame of a coroutine
// this large as mismatched with its allocation; the pairing is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tarnvel::client {

std::set<std::string, std::less<>> accounts;
std::shared_mutex accountsMux;

bool enterAccount(const std::string& key) {
  std::unique_lock lock(accountsMux);
  return accounts.insert(key).second;
}

namespace {

using core::AnyKey;
using core::AsKey;
using core::IntKey;

constexpr std::string_view kAccountPrompt =
    "Enter your account ID or just press enter to create a new account, "
    "enter QUIT to leave the server.";
constexpr std::string_view kPasswordPrompt =
    "Enter the password for your account ID or just press enter to cancel.";
constexpr std::string_view kAccountExplainStart =
    "Your account ID can be anything you can remember: an email address, a "
    "book title, a film title, a quote. You can use upper and lower case "
    "characters, numbers and symbols. The only restriction is it has to be at "
    "least ";
constexpr std::string_view kAccountExplainEnd =
    " characters long. This is NOT your character's name, it is for your "
    "account ID for logging in only.\n";
constexpr std::string_view kNewAccountPrompt =
    "Enter text to use for your new account ID or just press enter to cancel.";
constexpr std::string_view kNewPasswordPrompt =
    "Enter a password to use for your account ID or just press enter to "
    "cancel.";
constexpr std::string_view kConfirmPrompt =
    "Enter your password again to confirm or just press enter to cancel.";
constexpr std::string_view kNamePrompt =
    "Enter a name for your character or just press enter to cancel.";
constexpr std::string_view kIncorrect = "Account ID or password is incorrect.";
constexpr std::string_view kAlreadyLoggedIn =
    "The account ID is already logged in. If your connection to the server "
    "was unceramoniously terminated you may need to wait a while for the "
    "account to automatically logout.";
constexpr std::string_view kUnavailable =
    "The specified Account ID is currently unavailable.";
constexpr std::string_view kCannotRead =
    "Your account cannot be read just now. Please try again later.";
constexpr std::string_view kNoMatch = "Passwords do not match.";
constexpr std::string_view kNameLetters =
    "A character's name must only contain the upper or lower cased letters "
    "'a' through 'z'. Using other letters, such as those with accents, will "
    "make it harder for other players to interact with you if they cannot "
    "type your character's name.";
constexpr std::string_view kNameLength =
    "A character's name must be a minimum of 3 letters in length and a "
    "maximum of 15 letters in length.";
constexpr std::string_view kGenderWanted = "Please specify male or female.";
constexpr std::string_view kCancelled = "Account creation cancelled.";
// The account ID was taken by another client that finished creating it
// while this one was still choosing a name.
constexpr std::string_view kCreatedMeanwhile =
    "Sorry, another player has just created an account with that account ID. "
    "Please start again with a different account ID.";
// A new password could not be hashed (the configured cost asks for more
// memory than there is).
constexpr std::string_view kNotStored =
    "Sorry, your password could not be stored. Please try again later.";
constexpr std::string_view kTypeTooMuch =
    "\033[31m\nYou type too much! Try again.";

constexpr std::size_t kNameMin = 3;
constexpr std::size_t kNameMax = 15;

const RE2& verifyName() {
  static const RE2 re("^[a-zA-Z]+$");
  return re;
}

// The front end's output, sent as one priority message before each read.
struct buffer {
  std::string text;

  template <typename... Texts>
  void Msg(const Texts&... texts) {
    text.append("\n\033[0m");
    (text.append(std::string_view(texts)), ...);
  }
};

enum Stage {
  kGreeting = 0,
  kAccount = 1,
  kPassword = 2,
  kExplain = 3,
  kNewAccount = 4,
  kNewPassword = 5,
  kConfirm = 6,
  kName = 7,
  kGender = 8,
  kCreate = 9,
  kCancel = 10,
  kDone = 11,
};

bool passwordStage(int stage) {
  return stage == kPassword || stage == kNewPassword || stage == kConfirm;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

std::string Trim(std::string_view s) { return decode::String(s); }

// The text with every white-space byte removed, as digests are compared.
std::string NoSpace(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

bool fileExists(const std::string& key) {
  std::error_code ec;
  return std::filesystem::exists(
      std::filesystem::path(cfg.playerPath) / (key + ".trj"), ec);
}

// Replaces the old salted digest of a player file by a hash of the password
// just checked. The client holds the account, so nothing else writes the
// file meanwhile; a failure leaves the old file, and the new hash in the
// player is written by the next save anyway.
asio::awaitable<void> upgradePassword(client& c,
                                      const std::filesystem::path& dir,
                                      const std::string& key, std::string raw,
                                      const std::string& password) {
  std::string path = (dir / (key + ".trj")).string();
  std::string tmp = (dir / (key + ".tmp")).string();
  auto upgrading =
      UpgradeAccount(std::move(path), std::move(tmp), std::move(raw), password);
  Upgrade up = co_await std::move(upgrading);
  if (!up.hash.empty()) {
    c.Thing->As.Set(AsKey::Password, up.hash);
    c.Thing->As.Erase(AsKey::Salt);
  }
  if (up.written) {
    c.Log("Password record upgraded for: {}", key);
  } else {
    c.Log("Cannot upgrade password record for {}: {}", key,
          up.written.error().ToString());
  }
}

}  // namespace

asio::awaitable<std::string> client::read() {
  terminal.DropTypedAhead();
  for (;;) {
    TCPConn.SetReadDeadline(net::Clock::now() + cfg.frontendTimeout);
    telnet::LineResult r = co_await terminal.ReadLine();
    if (std::holds_alternative<telnet::TooLong>(r)) {
      co_await terminal.DiscardLine();
      send(kTypeTooMuch);
      continue;
    }
    if (auto* e = std::get_if<net::NetError>(&r)) {
      setError(std::move(*e));
      co_return std::string();
    }
    input = std::move(std::get<std::string>(r));
    co_return telnet::clean(input);
  }
}

asio::awaitable<bool> client::frontend() {
  buffer buf;
  int stage = kGreeting;
  recordjar::Jar jar;
  loginThrottle throttle;
  std::optional<telnet::HiddenInput> hidden;
  for (;;) {
    // Entry actions: stages that read nothing move on at once.
    switch (stage) {
      case kGreeting:
        buf.Msg(cfg.greeting);
        stage = kAccount;
        continue;
      case kAccount:
        if (throttle.Exhausted()) {
          send(buf.text);
          co_return false;
        }
        buf.Msg(kAccountPrompt);
        Thing->As.Erase(AsKey::Account);
        Thing->As.Erase(AsKey::Password);
        Thing->As.Erase(AsKey::Salt);
        Thing->Int.Erase(IntKey::Created);
        Thing->Any.Erase(AnyKey::Permissions);
        break;
      case kPassword:
        buf.Msg(kPasswordPrompt);
        throttle.WaitForAccount(*this, Thing->As[AsKey::Account]);
        break;
      case kExplain:
        buf.Msg(kAccountExplainStart, std::to_string(cfg.accountMin),
                kAccountExplainEnd);
        stage = kNewAccount;
        continue;
      case kNewAccount:
        buf.Msg(kNewAccountPrompt);
        break;
      case kNewPassword:
        buf.Msg(kNewPasswordPrompt);
        break;
      case kConfirm:
        buf.Msg(kConfirmPrompt);
        break;
      case kName:
        buf.Msg(kNamePrompt);
        break;
      case kGender:
        buf.Msg("Would you like ", Thing->As[AsKey::Name],
                " to be male or female? Or just press enter to cancel.");
        break;
      case kCreate: {
        // The existence test of the account ID looked only at the file, so
        // two clients may both get this far with one ID: the first to
        // arrive takes it, and one whose ID was saved meanwhile by a player
        // who has left again must not overwrite that file either.
        const std::string key = Thing->As[AsKey::Account];
        bool taken = !enterAccount(key);
        if (!taken && fileExists(key)) {
          std::unique_lock lock(accountsMux);
          accounts.erase(key);
          taken = true;
        }
        if (taken) {
          Log("Account creation refused, account in use: {}", key);
          buf.Msg("\033[31m", kCreatedMeanwhile);
          stage = kAccount;
          continue;
        }
        enteredAccount = key;
        createPlayer();
        buf.Msg("\033[32m", "\nYou step into another world...\n");
        stage = kDone;
        continue;
      }
      case kCancel:
        buf.Msg("\033[31m", kCancelled);
        stage = kAccount;
        continue;
      case kDone:
        break;
    }

    co_await throttle.Wait(*this);
    if (err_) co_return false;
    // Echo stays hidden from the first of a run of password prompts until
    // a prompt of another kind, or the end of the front end, follows.
    if (passwordStage(stage) && !hidden) hidden.emplace(terminal);
    if (!passwordStage(stage)) hidden.reset();
    if (!buf.text.empty()) {
      send(buf.text);
      buf.text.clear();
    }
    if (stage == kDone) co_return true;

    std::string line = co_await read();
    if (err_) co_return false;
    if (passwordStage(stage)) {
      buf.Msg("\033[35m", ">");
    } else {
      buf.Msg("\033[35m", ">", line);
    }

    switch (stage) {
      case kAccount:
        if (line == "QUIT") co_return false;
        if (line.empty()) {
          stage = kExplain;
        } else {
          Thing->As.Set(AsKey::Account, login::AccountKey(line));
          stage = kPassword;
        }
        break;

      case kPassword: {
        stage = kAccount;
        if (line.empty()) {
          buf.Msg("\033[31m", kIncorrect);
          break;
        }
        // A copy: setting other attributes may move the stored text.
        const std::string key = Thing->As[AsKey::Account];
        const std::filesystem::path dir(cfg.playerPath);
        const std::string file = (dir / (key + ".trj")).string();
        co_await login::SavesSettled(key);
        auto content = login::ReadPlayerFile(file);
        if (!content && content.error().missing) {
          buf.Msg("\033[31m", kIncorrect);
          Log("Invalid account");
          throttle.Failed(*this, key);
          break;
        }
        if (!content) {
          // Not the player's mistake (out of descriptors, permissions, the
          // disk): saying the password is wrong would mislead them.
          buf.Msg("\033[31m", kCannotRead);
          Log("Cannot read account file: {}", content.error().ToString());
          break;
        }
        std::string raw = std::move(*content);
        {
          std::istringstream in(raw);
          jar = recordjar::Read(in, "description");
        }
        if (jar.empty()) {
          buf.Msg("\033[31m", kIncorrect);
          Log("Invalid account file, no records: {}", key);
          break;
        }
        const recordjar::Record& header = jar.front();
        Thing->As.Set(AsKey::Salt, Trim(Field(header, "SALT")));
        Thing->As.Set(AsKey::Password, NoSpace(Field(header, "PASSWORD")));
        // A missing or unreadable date is reported by the codec, which
        // gives the current time; one beyond the clock's range is clamped.
        Thing->Int.Set(IntKey::Created,
                       core::CreatedNanos(
                           decode::DateTime(Field(header, "CREATED")), file));
        auto checking = CheckPassword(Thing->As[AsKey::Password],
                                      Thing->As[AsKey::Salt], line);
        const login::Verdict verdict = co_await std::move(checking);
        if (verdict == login::Verdict::kWrong) {
          buf.Msg("\033[31m", kIncorrect);
          Log("Invalid password for: {}", key);
          throttle.Failed(*this, key);
          break;
        }
        if (jar.size() < 2) {
          // A header with no player after it cannot be played; treat it
          // like an unknown account rather than fail.
          buf.Msg("\033[31m", kIncorrect);
          Log("Invalid account file, no player record: {}", key);
          break;
        }
        if (header.contains("PERMISSIONS")) {
          Thing->Any.Set(AnyKey::Permissions,
                         decode::KeywordList(Field(header, "PERMISSIONS")));
        }
        if (!enterAccount(key)) {
          buf.Msg("\033[31m", kAlreadyLoggedIn);
          break;
        }
        enteredAccount = key;
        Log("Login by: {}", key);
        throttle.Succeeded(key);
        if (verdict == login::Verdict::kRightOldForm) {
          co_await upgradePassword(*this, dir, key, std::move(raw), line);
        }
        recordjar::Jar records(jar.begin() + 1, jar.end());
        assemblePlayer(records, file);
        buf.Msg("\033[32m", "\nWelcome back ", Thing->As[AsKey::Name], "!\n");
        stage = kDone;
        break;
      }

      case kNewAccount:
        if (line.empty()) {
          stage = kCancel;
        } else if (static_cast<std::int64_t>(line.size()) < cfg.accountMin) {
          buf.Msg("\033[31m", "Account ID must be at least ",
                  std::to_string(cfg.accountMin), " characters long.");
        } else {
          Thing->As.Set(AsKey::Account, login::AccountKey(line));
          if (fileExists(Thing->As[AsKey::Account])) {
            buf.Msg("\033[31m", kUnavailable);
          } else {
            stage = kNewPassword;
          }
        }
        break;

      case kNewPassword:
        if (line.empty()) {
          stage = kCancel;
        } else if (static_cast<std::int64_t>(line.size()) < cfg.passwordMin) {
          buf.Msg("\033[31m", "Password must be at least ",
                  std::to_string(cfg.passwordMin), " characters long.");
        } else {
          // The encoded hash carries a salt of its own.
          Thing->As.Erase(AsKey::Salt);
          auto hashing = NewPasswordHash(line);
          auto hash = co_await std::move(hashing);
          if (!hash) {
            Log("Cannot hash a new password: {}", hash.error().ToString());
            buf.Msg("\033[31m", kNotStored);
            break;
          }
          Thing->As.Set(AsKey::Password, *hash);
          stage = kConfirm;
        }
        break;

      case kConfirm: {
        if (line.empty()) {
          stage = kCancel;
          break;
        }
        auto checking = CheckPassword(Thing->As[AsKey::Password], "", line);
        const login::Verdict same = co_await std::move(checking);
        if (same == login::Verdict::kRight) {
          stage = kName;
        } else {
          buf.Msg("\033[31m", kNoMatch);
          stage = kNewPassword;
        }
        break;
      }

      case kName:
        if (line.empty()) {
          stage = kCancel;
        } else if (!RE2::FullMatch(line, verifyName())) {
          buf.Msg("\033[31m", kNameLetters);
        } else if (line.size() < kNameMin || line.size() > kNameMax) {
          buf.Msg("\033[31m", kNameLength);
        } else {
          Thing->As.Set(AsKey::Name, line);
          stage = kGender;
        }
        break;

      case kGender: {
        std::string answer = Upper(line);
        if (answer.empty()) {
          stage = kCancel;
        } else if (answer == "M" || answer == "MALE") {
          Thing->As.Set(AsKey::Gender, "MALE");
          stage = kCreate;
        } else if (answer == "F" || answer == "FEMALE") {
          Thing->As.Set(AsKey::Gender, "FEMALE");
          stage = kCreate;
        } else {
          buf.Msg("\033[31m", kGenderWanted);
        }
        break;
      }

      default:
        break;
    }
  }
}

}  // namespace tarnvel::client
