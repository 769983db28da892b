#include "login/accounts.h"

#include <mutex>

namespace tarnvel::login {

bool Accounts::Enter(const std::string& key) {
  std::unique_lock lock(mu_);
  return keys_.insert(key).second;
}

void Accounts::Leave(std::string_view key) {
  std::unique_lock lock(mu_);
  if (auto it = keys_.find(key); it != keys_.end()) keys_.erase(it);
}

bool Accounts::Contains(std::string_view key) const {
  std::shared_lock lock(mu_);
  return keys_.contains(key);
}

std::size_t Accounts::Size() const {
  std::shared_lock lock(mu_);
  return keys_.size();
}

}  // namespace tarnvel::login
