// The accounts logged in now: one registry per server, shared by every
// session, so that two connections never play one account at once.
#ifndef TARNVEL_LOGIN_ACCOUNTS_H_
#define TARNVEL_LOGIN_ACCOUNTS_H_

#include <cstddef>
#include <functional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace tarnvel::login {

// Account keys logged in. Safe for concurrent use. Where BWL is held too, it
// is taken first.
class Accounts {
 public:
  // Enters key unless it is there already; the test and the entry are one
  // step. Returns true when this call entered it.
  bool Enter(const std::string& key);
  // Removes key. Only the session that entered a key removes it again.
  void Leave(std::string_view key);
  // Whether key is logged in now.
  bool Contains(std::string_view key) const;
  // Keys logged in now.
  std::size_t Size() const;

 private:
  mutable std::shared_mutex mu_;
  std::set<std::string, std::less<>> keys_;
};

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_ACCOUNTS_H_
