/*
 * Keeps a mutex-guarded registry of clients as weak pointers, so being listed does not keep a
 * client alive.
 */
#include "client/live.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/client.h"

namespace tarnvel::client {

namespace {

std::mutex mu;
std::map<const client*, std::weak_ptr<client>> live;

}  // namespace

void Enlist(const std::shared_ptr<client>& c) {
  std::lock_guard lock(mu);
  live[c.get()] = c;
}

void Discharge(const client* c) {
  std::lock_guard lock(mu);
  live.erase(c);
}

std::size_t LiveCount() {
  std::lock_guard lock(mu);
  return live.size();
}

void EndAll(std::string_view reason) {
  std::vector<std::shared_ptr<client>> all;
  {
    std::lock_guard lock(mu);
    for (const auto& [key, weak] : live) {
      if (auto c = weak.lock()) all.push_back(std::move(c));
    }
  }
  // End runs after the lock is released, since a Discharge on this thread would deadlock on mu;
  // the strong references keep each client alive meanwhile.
  for (auto& c : all) c->End(std::string(reason));
}

}  // namespace tarnvel::client
