// The login front end of one connection: the greeting, logging in to an
// account, and creating a new account with a password and a character. One
// function per stage; each stage adds its text, and the ones that wait for a
// line handle it and name the stage that follows.
#ifndef TARNVEL_LOGIN_LOGIN_H_
#define TARNVEL_LOGIN_LOGIN_H_

#include <asio.hpp>
#include <string>
#include <string_view>

#include "core/thing.h"
#include "login/account_turns.h"
#include "login/accounts.h"
#include "login/connection_throttle.h"
#include "login/hash_pool.h"
#include "login/password_hash.h"
#include "login/peer.h"
#include "login/settings.h"
#include "recordjar/recordjar.h"

namespace tarnvel::login {

// What the logins of one server share: their settings, the accounts logged
// in, the pool that hashes passwords and the turns of the password checks of
// each account. Owned by the server; outlives every session. now gives the
// time of the turns (a test's own clock).
struct Context {
  explicit Context(Settings s, AccountTurns::Now now = AccountTurns::SteadyNow)
      : settings(std::move(s)),
        hashes(static_cast<std::size_t>(
            settings.hashThreads < 1 ? 1 : settings.hashThreads)),
        turns(settings.throttle, std::move(now)) {}

  Settings settings;
  Accounts accounts;
  HashPool hashes;
  AccountTurns turns;
};

class Login {
 public:
  // Runs on thing, the session's blank Thing, which it fills in and, at a
  // login, replaces by the assembled player; uid is the session's UID.
  // REQUIRES: ctx, peer and thing outlive the Login.
  Login(Context& ctx, Peer& peer, core::ThingPtr& thing, std::string uid);

  // Runs the front end. Returns true when thing is a ready player (logged in
  // or newly created), false when the session must end (QUIT at the account
  // prompt, too many failures, a read error or a time-out).
  asio::awaitable<bool> Run();

  // The account key this login entered into the accounts logged in, or
  // empty; the session removes it again at its end, whatever Run returned.
  const std::string& EnteredAccount() const { return entered_; }
  // Whether the ready player is a character created here, whose account
  // has no file yet.
  bool Created() const { return created_; }

 private:
  enum class Stage {
    kGreeting,
    kAccount,
    kPassword,
    kExplain,
    kNewAccount,
    kNewPassword,
    kConfirm,
    kName,
    kGender,
    kCreate,
    kCancel,
    kDone,
  };
  // What a stage's entry leaves to do.
  enum class Then {
    // Send the text and wait for a line.
    kRead,
    // Go on at once to the stage set.
    kMoveOn,
    // Send the text and end the front end: true with a ready player.
    kFinish,
    kGiveUp,
  };
  struct Row;
  static const Row& RowOf(Stage s);

  // Entries.
  Then greet();
  Then askAccount();
  Then askPassword();
  Then explainAccount();
  Then askNewAccount();
  Then askNewPassword();
  Then askConfirmation();
  Then askName();
  Then askGender();
  Then create();
  Then cancel();
  Then done();

  // Answers; each sets the next stage.
  asio::awaitable<void> onAccount(std::string line);
  asio::awaitable<void> onPassword(std::string line);
  asio::awaitable<void> onNewAccount(std::string line);
  asio::awaitable<void> onNewPassword(std::string line);
  asio::awaitable<void> onConfirmation(std::string line);
  asio::awaitable<void> onName(std::string line);
  asio::awaitable<void> onGender(std::string line);

  // Appends a new line in the default colour, then each text in turn.
  template <typename... Texts>
  void msg(const Texts&... texts) {
    out_.append("\n\033[0m");
    (out_.append(std::string_view(texts)), ...);
  }
  // msg of the texts in red.
  template <typename... Texts>
  void refuse(const Texts&... texts) {
    msg("\033[31m", texts...);
  }
  void flush();
  // The account file of key.
  std::string filePath(const std::string& key) const;
  bool fileExists(const std::string& key) const;
  enum class FileRead { kRead, kMissing, kRefused };
  // Reads and parses the account file of key into raw and jar. kMissing
  // when there is no such file; kRefused, with the player told and the
  // reason logged, when it cannot be used.
  FileRead readAccount(const std::string& key, std::string& raw,
                       recordjar::Jar& jar);
  enum class Admission { kEntered, kRefused, kInUse };
  // Lets the owner of key in after the password check gave verdict: takes
  // the permissions and the account. kRefused, with the player told, when
  // the password was wrong, the file has no player, or the account is in
  // use and takeovers are off; kInUse when it is in use and may be taken
  // over.
  Admission admit(const std::string& key, Verdict verdict,
                  const recordjar::Jar& jar);
  // Takes the character of key over from the connection playing it, as it
  // stands in the world; the player is told when it cannot be had.
  asio::awaitable<void> takeOver(const std::string& key);
  asio::awaitable<void> upgradePassword(const std::string& key, std::string raw,
                                        const std::string& password);

  const Settings& s_;
  Context& ctx_;
  Peer& peer_;
  core::ThingPtr& thing_;
  const std::string uid_;
  ConnectionThrottle throttle_;
  Stage stage_ = Stage::kGreeting;
  // Set by an answer that ends the front end (QUIT).
  bool quit_ = false;
  std::string out_;
  std::string entered_;
  bool created_ = false;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_LOGIN_H_
