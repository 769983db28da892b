#include "login/login.h"

#include <re2/re2.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>

#include "core/bounds.h"
#include "core/player_assembly.h"
#include "login/password.h"
#include "login/password_store.h"
#include "login/player_file.h"
#include "metrics/catalog.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"

namespace tarnvel::login {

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

constexpr std::size_t kNameMin = 3;
constexpr std::size_t kNameMax = 15;

const RE2& verifyName() {
  static const RE2 re("^[a-zA-Z]+$");
  return re;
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

// The text with every white-space byte removed, as digests are compared.
std::string NoSpace(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

}  // namespace

struct Login::Row {
  Then (Login::*enter)();
  // Null for the stages that read nothing.
  asio::awaitable<void> (Login::*answer)(std::string line);
  // A password is typed at this stage: neither echoed nor shown.
  bool hidden;
};

const Login::Row& Login::RowOf(Stage s) {
  static const Row rows[] = {
      {&Login::greet, nullptr, false},
      {&Login::askAccount, &Login::onAccount, false},
      {&Login::askPassword, &Login::onPassword, true},
      {&Login::explainAccount, nullptr, false},
      {&Login::askNewAccount, &Login::onNewAccount, false},
      {&Login::askNewPassword, &Login::onNewPassword, true},
      {&Login::askConfirmation, &Login::onConfirmation, true},
      {&Login::askName, &Login::onName, false},
      {&Login::askGender, &Login::onGender, false},
      {&Login::create, nullptr, false},
      {&Login::cancel, nullptr, false},
      {&Login::done, nullptr, false},
  };
  static_assert(std::size(rows) == static_cast<std::size_t>(Stage::kDone) + 1);
  return rows[static_cast<std::size_t>(s)];
}

Login::Login(Context& ctx, Peer& peer, core::ThingPtr& thing, std::string uid)
    : s_(ctx.settings),
      ctx_(ctx),
      peer_(peer),
      thing_(thing),
      uid_(std::move(uid)),
      throttle_(ctx.settings.throttle, ctx.turns, peer) {}

asio::awaitable<bool> Login::Run() {
  for (;;) {
    const Row& row = RowOf(stage_);
    const Then then = (this->*row.enter)();
    if (then == Then::kMoveOn) continue;
    if (then == Then::kGiveUp) {
      peer_.Send(out_);
      co_return false;
    }
    co_await throttle_.Wait();
    if (peer_.Failed()) co_return false;
    // Echo stays hidden from the first of a run of password prompts until
    // a prompt of another kind, or the end of the front end, follows.
    peer_.HideInput(row.hidden);
    flush();
    if (then == Then::kFinish) co_return true;

    std::optional<std::string> line = co_await peer_.ReadLine(s_.timeout);
    if (!line || peer_.Failed()) co_return false;
    msg("\033[35m", ">", row.hidden ? std::string_view() : *line);
    co_await (this->*row.answer)(std::move(*line));
    if (quit_) co_return false;
  }
}

void Login::flush() {
  if (out_.empty()) return;
  peer_.Send(out_);
  out_.clear();
}

std::string Login::filePath(const std::string& key) const {
  return (std::filesystem::path(s_.playerPath) / (key + ".trj")).string();
}

bool Login::fileExists(const std::string& key) const {
  std::error_code ec;
  return std::filesystem::exists(filePath(key), ec);
}

Login::Then Login::greet() {
  msg(s_.greeting);
  stage_ = Stage::kAccount;
  return Then::kMoveOn;
}

Login::Then Login::askAccount() {
  if (throttle_.Exhausted()) return Then::kGiveUp;
  msg(kAccountPrompt);
  thing_->As.Erase(AsKey::Account);
  thing_->As.Erase(AsKey::Password);
  thing_->As.Erase(AsKey::Salt);
  thing_->Int.Erase(IntKey::Created);
  thing_->Any.Erase(AnyKey::Permissions);
  return Then::kRead;
}

asio::awaitable<void> Login::onAccount(std::string line) {
  if (line == "QUIT") {
    quit_ = true;
  } else if (line.empty()) {
    stage_ = Stage::kExplain;
  } else {
    thing_->As.Set(AsKey::Account, AccountKey(line));
    stage_ = Stage::kPassword;
  }
  co_return;
}

Login::Then Login::askPassword() {
  msg(kPasswordPrompt);
  return Then::kRead;
}

asio::awaitable<void> Login::onPassword(std::string line) {
  stage_ = Stage::kAccount;
  if (line.empty()) {
    refuse(kIncorrect);
    co_return;
  }
  // A copy: setting other attributes may move the stored text.
  const std::string key = thing_->As[AsKey::Account];
  // Before anything that tells an existing account from an unknown one:
  // both wait alike. A turn that does not come in time is answered as a
  // wrong password, the password unchecked.
  const auto turn = co_await throttle_.TakeTurn(key, s_.timeout);
  if (!turn) {
    refuse(kIncorrect);
    co_return;
  }
  co_await SavesSettled(key);
  std::string raw;
  recordjar::Jar jar;
  const FileRead read = readAccount(key, raw, jar);
  if (read == FileRead::kMissing) {
    // As long as a wrong password takes, so that the answer's timing does
    // not tell which account IDs exist.
    auto checking = CheckUnknownAccount(ctx_.hashes, s_.hashCost, line);
    co_await std::move(checking);
    refuse(kIncorrect);
    Logf(peer_, "Invalid account");
    metrics::LoginFailures.Add();
    throttle_.Failed(key);
    co_return;
  }
  if (read == FileRead::kRefused) co_return;
  const recordjar::Record& header = jar.front();
  thing_->As.Set(AsKey::Salt, decode::String(Field(header, "SALT")));
  thing_->As.Set(AsKey::Password, NoSpace(Field(header, "PASSWORD")));
  // A missing or unreadable date is reported by the codec, which gives the
  // current time; one beyond the clock's range is clamped.
  thing_->Int.Set(IntKey::Created,
                  core::CreatedNanos(decode::DateTime(Field(header, "CREATED")),
                                     filePath(key)));
  auto checking =
      CheckPassword(ctx_.hashes, s_.hashCost, thing_->As[AsKey::Password],
                    thing_->As[AsKey::Salt], line);
  const Verdict verdict = co_await std::move(checking);
  const Admission admission = admit(key, verdict, jar);
  if (admission == Admission::kInUse) {
    auto taking = takeOver(key);
    co_await std::move(taking);
    co_return;
  }
  if (admission == Admission::kRefused) co_return;
  if (verdict == Verdict::kRightOldForm) {
    co_await upgradePassword(key, std::move(raw), line);
  }
  core::AssemblePlayer(recordjar::Jar(jar.begin() + 1, jar.end()), thing_, uid_,
                       peer_.StatusSeq(), filePath(key));
  msg("\033[32m", "\nWelcome back ", thing_->As[AsKey::Name], "!\n");
  stage_ = Stage::kDone;
}

Login::FileRead Login::readAccount(const std::string& key, std::string& raw,
                                   recordjar::Jar& jar) {
  auto content = ReadPlayerFile(filePath(key));
  if (!content && content.error().missing) return FileRead::kMissing;
  if (!content) {
    // Not the player's mistake (out of descriptors, permissions, the disk):
    // saying the password is wrong would mislead them.
    refuse(kCannotRead);
    Logf(peer_, "Cannot read account file: {}", content.error().ToString());
    return FileRead::kRefused;
  }
  raw = std::move(*content);
  std::istringstream in(raw);
  jar = recordjar::Read(in, "description");
  if (jar.empty()) {
    refuse(kIncorrect);
    Logf(peer_, "Invalid account file, no records: {}", key);
    return FileRead::kRefused;
  }
  if (!EndsWithRecordEnd(raw)) {
    // Cut short: playing it would save the loss over what is left. The file
    // stays as it is for the operator to mend.
    refuse(kCannotRead);
    Logf(peer_,
         "Cannot read account file {}: it ends inside a record, as a file cut "
         "short does",
         filePath(key));
    return FileRead::kRefused;
  }
  return FileRead::kRead;
}

Login::Admission Login::admit(const std::string& key, Verdict verdict,
                              const recordjar::Jar& jar) {
  if (verdict == Verdict::kWrong) {
    refuse(kIncorrect);
    Logf(peer_, "Invalid password for: {}", key);
    metrics::LoginFailures.Add();
    throttle_.Failed(key);
    return Admission::kRefused;
  }
  if (jar.size() < 2) {
    // A header with no player after it cannot be played; treat it like an
    // unknown account rather than fail.
    refuse(kIncorrect);
    Logf(peer_, "Invalid account file, no player record: {}", key);
    return Admission::kRefused;
  }
  const recordjar::Record& header = jar.front();
  if (header.contains("PERMISSIONS")) {
    thing_->Any.Set(AnyKey::Permissions,
                    decode::KeywordList(Field(header, "PERMISSIONS")));
  }
  if (!ctx_.accounts.Enter(key, peer_.AccountSeat())) {
    if (s_.takeover) return Admission::kInUse;
    refuse(kAlreadyLoggedIn);
    return Admission::kRefused;
  }
  entered_ = key;
  Logf(peer_, "Login by: {}", key);
  metrics::Logins.Add();
  throttle_.Succeeded(key);
  return Admission::kEntered;
}

// The character is in play, so the file just read may be behind it: the
// character comes over as it stands and the file is left alone (an old
// password record is upgraded at a later login).
asio::awaitable<void> Login::takeOver(const std::string& key) {
  auto taking = ctx_.accounts.TakeOver(key, Taker{peer_.AccountSeat(), uid_});
  core::ThingPtr character = co_await std::move(taking);
  if (character) {
    thing_->Free();
    thing_ = std::move(character);
    entered_ = key;
    peer_.TookOver(thing_);
    Logf(peer_, "Takeover of {} from {}", key, peer_.RemoteAddress());
    metrics::Logins.Add();
    throttle_.Succeeded(key);
    stage_ = Stage::kDone;
  } else {
    refuse(kAlreadyLoggedIn);
  }
}

// Replaces the old salted digest of a player file by a hash of the password
// just checked. The session holds the account, so nothing else writes the
// file meanwhile; a failure leaves the old file, and the new hash in the
// player is written by the next save anyway.
asio::awaitable<void> Login::upgradePassword(const std::string& key,
                                             std::string raw,
                                             const std::string& password) {
  const std::filesystem::path dir(s_.playerPath);
  std::string path = (dir / (key + ".trj")).string();
  std::string tmp = (dir / (key + ".tmp")).string();
  auto upgrading = UpgradeAccount(ctx_.hashes, s_.hashCost, std::move(path),
                                  std::move(tmp), std::move(raw), password);
  Upgrade up = co_await std::move(upgrading);
  if (!up.hash.empty()) {
    thing_->As.Set(AsKey::Password, up.hash);
    thing_->As.Erase(AsKey::Salt);
  }
  if (up.written) {
    Logf(peer_, "Password record upgraded for: {}", key);
  } else {
    Logf(peer_, "Cannot upgrade password record for {}: {}", key,
         up.written.error().ToString());
  }
}

Login::Then Login::explainAccount() {
  msg(kAccountExplainStart, std::to_string(s_.accountMin), kAccountExplainEnd);
  stage_ = Stage::kNewAccount;
  return Then::kMoveOn;
}

Login::Then Login::askNewAccount() {
  msg(kNewAccountPrompt);
  return Then::kRead;
}

asio::awaitable<void> Login::onNewAccount(std::string line) {
  if (line.empty()) {
    stage_ = Stage::kCancel;
  } else if (static_cast<std::int64_t>(line.size()) < s_.accountMin) {
    refuse("Account ID must be at least ", std::to_string(s_.accountMin),
           " characters long.");
  } else {
    thing_->As.Set(AsKey::Account, AccountKey(line));
    if (fileExists(thing_->As[AsKey::Account])) {
      refuse(kUnavailable);
    } else {
      stage_ = Stage::kNewPassword;
    }
  }
  co_return;
}

Login::Then Login::askNewPassword() {
  msg(kNewPasswordPrompt);
  return Then::kRead;
}

asio::awaitable<void> Login::onNewPassword(std::string line) {
  if (line.empty()) {
    stage_ = Stage::kCancel;
    co_return;
  }
  if (static_cast<std::int64_t>(line.size()) < s_.passwordMin) {
    refuse("Password must be at least ", std::to_string(s_.passwordMin),
           " characters long.");
    co_return;
  }
  // The encoded hash carries a salt of its own.
  thing_->As.Erase(AsKey::Salt);
  auto hashing = NewPasswordHash(ctx_.hashes, s_.hashCost, std::move(line));
  auto hash = co_await std::move(hashing);
  if (!hash) {
    Logf(peer_, "Cannot hash a new password: {}", hash.error().ToString());
    refuse(kNotStored);
    co_return;
  }
  thing_->As.Set(AsKey::Password, *hash);
  stage_ = Stage::kConfirm;
}

Login::Then Login::askConfirmation() {
  msg(kConfirmPrompt);
  return Then::kRead;
}

asio::awaitable<void> Login::onConfirmation(std::string line) {
  if (line.empty()) {
    stage_ = Stage::kCancel;
    co_return;
  }
  auto checking =
      CheckPassword(ctx_.hashes, s_.hashCost, thing_->As[AsKey::Password], "",
                    std::move(line));
  const Verdict same = co_await std::move(checking);
  if (same == Verdict::kRight) {
    stage_ = Stage::kName;
  } else {
    refuse(kNoMatch);
    stage_ = Stage::kNewPassword;
  }
}

Login::Then Login::askName() {
  msg(kNamePrompt);
  return Then::kRead;
}

asio::awaitable<void> Login::onName(std::string line) {
  if (line.empty()) {
    stage_ = Stage::kCancel;
  } else if (!RE2::FullMatch(line, verifyName())) {
    refuse(kNameLetters);
  } else if (line.size() < kNameMin || line.size() > kNameMax) {
    refuse(kNameLength);
  } else {
    thing_->As.Set(AsKey::Name, line);
    stage_ = Stage::kGender;
  }
  co_return;
}

Login::Then Login::askGender() {
  msg("Would you like ", thing_->As[AsKey::Name],
      " to be male or female? Or just press enter to cancel.");
  return Then::kRead;
}

asio::awaitable<void> Login::onGender(std::string line) {
  const std::string answer = Upper(line);
  if (answer.empty()) {
    stage_ = Stage::kCancel;
  } else if (answer == "M" || answer == "MALE") {
    thing_->As.Set(AsKey::Gender, "MALE");
    stage_ = Stage::kCreate;
  } else if (answer == "F" || answer == "FEMALE") {
    thing_->As.Set(AsKey::Gender, "FEMALE");
    stage_ = Stage::kCreate;
  } else {
    refuse(kGenderWanted);
  }
  co_return;
}

// The existence test of the account ID looked only at the file, so two
// sessions may both get this far with one ID: the first to arrive takes it,
// and one whose ID was saved meanwhile by a player who has left again must
// not overwrite that file either.
Login::Then Login::create() {
  const std::string key = thing_->As[AsKey::Account];
  const std::weak_ptr<Seat> seat = peer_.AccountSeat();
  bool taken = !ctx_.accounts.Enter(key, seat);
  if (!taken && fileExists(key)) {
    ctx_.accounts.Leave(key, seat.lock().get());
    taken = true;
  }
  stage_ = Stage::kAccount;
  if (taken) {
    Logf(peer_, "Account creation refused, account in use: {}", key);
    refuse(kCreatedMeanwhile);
    return Then::kMoveOn;
  }
  entered_ = key;
  created_ = true;
  core::CreatePlayer(*thing_, peer_.StatusSeq());
  metrics::Logins.Add();
  msg("\033[32m", "\nYou step into another world...\n");
  stage_ = Stage::kDone;
  return Then::kMoveOn;
}

Login::Then Login::cancel() {
  refuse(kCancelled);
  stage_ = Stage::kAccount;
  return Then::kMoveOn;
}

Login::Then Login::done() { return Then::kFinish; }

}  // namespace tarnvel::login
