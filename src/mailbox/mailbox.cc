#include "mailbox/mailbox.h"

#include <xxhash.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "mailbox/fifo.h"
#include "metrics/catalog.h"

namespace tarnvel::mailbox {

struct Queue::State {
  mutable std::mutex mu;
  Fifo messages;        // guarded by mu
  bool closed = false;  // guarded by mu
  // The parked reader; set only while the queue is empty and open.
  std::move_only_function<void()> waiter;  // guarded by mu
  std::uint64_t lastMsg = 0;               // guarded by mu
  std::atomic<bool> takesGmcp{false};
};

Queue::Queue() : state_(std::make_unique<State>()) {}
Queue::~Queue() = default;

namespace {

// Parks a handler until wake is called: the handler is resumed on its own
// executor, and that executor counts as busy meanwhile, so that an
// io_context does not run out of work while its writer waits for mail.
template <typename Handler>
std::move_only_function<void()> park(Handler handler) {
  auto ex = asio::prefer(asio::get_associated_executor(handler),
                         asio::execution::outstanding_work.tracked);
  return [ex = std::move(ex), h = std::move(handler)]() mutable {
    asio::post(ex, std::move(h));
  };
}

}  // namespace

asio::awaitable<std::optional<std::string>> Queue::Receive() {
  State& s = *state_;
  for (;;) {
    if (auto msg = TryReceive()) co_return msg;
    // The test for mail and the parking of the reader happen under one lock
    // so a message pushed in between cannot go unnoticed.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&s](auto handler) {
          auto wake = park(std::move(handler));
          {
            std::lock_guard lock(s.mu);
            if (s.messages.Empty() && !s.closed) {
              s.waiter = std::move(wake);
              return;
            }
          }
          wake();
        },
        asio::use_awaitable);
    std::lock_guard lock(s.mu);
    if (s.messages.Empty() && s.closed) co_return std::nullopt;
  }
}

std::optional<std::string> Queue::TryReceive() {
  std::lock_guard lock(state_->mu);
  if (state_->messages.Empty()) return std::nullopt;
  return state_->messages.Pop();
}

std::size_t Queue::Len() const {
  std::lock_guard lock(state_->mu);
  return state_->messages.Size();
}

bool Queue::Closed() const {
  std::lock_guard lock(state_->mu);
  return state_->closed;
}

void Queue::push(std::string msg, std::optional<std::uint64_t> ordinaryHash) {
  std::move_only_function<void()> wake;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    // Checked under the queue's lock so that two senders of one text cannot
    // both pass, and the queue's order is the order in which they were
    // checked.
    if (ordinaryHash) {
      if (*ordinaryHash == state_->lastMsg) return;
      state_->lastMsg = *ordinaryHash;
    }
    if (state_->messages.Size() >= size) {
      state_->messages.Pop();
      metrics::MailboxDrops.Add();
    }
    state_->messages.Push(std::move(msg));
    wake = std::exchange(state_->waiter, nullptr);
  }
  if (wake) wake();
}

void Queue::close() {
  std::move_only_function<void()> wake;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    wake = std::exchange(state_->waiter, nullptr);
  }
  if (wake) wake();
}

namespace {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>{}(s);
  }
};

using Registry = std::unordered_map<std::string, std::shared_ptr<Queue>,
                                    StringHash, std::equal_to<>>;

std::shared_mutex mboxLock;
Registry& mbox() {
  static Registry registry;
  return registry;
}

// One seed for the life of the process: equal texts hash equal, while
// nobody outside can predict which texts collide.
std::uint64_t seed() {
  static const std::uint64_t value = [] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd();
  }();
  return value;
}

std::uint64_t messageHash(std::string_view msg) {
  return XXH3_64bits_withSeed(msg.data(), msg.size(), seed());
}

}  // namespace

std::shared_ptr<Queue> Add(std::string_view uid) {
  auto queue = std::make_shared<Queue>();
  std::shared_ptr<Queue> replaced;
  {
    std::unique_lock lock(mboxLock);
    auto [it, inserted] = mbox().try_emplace(std::string(uid), queue);
    if (!inserted) replaced = std::exchange(it->second, queue);
  }
  // A replaced mailbox has lost its registration for good; closing it lets
  // its reader finish instead of waiting for ever.
  if (replaced) replaced->close();
  return queue;
}

void Delete(std::string_view uid) {
  std::unique_lock lock(mboxLock);
  auto it = mbox().find(uid);
  if (it == mbox().end()) return;
  it->second->close();
  mbox().erase(it);
}

void Delete(std::string_view uid, const std::shared_ptr<Queue>& own) {
  std::unique_lock lock(mboxLock);
  own->close();
  auto it = mbox().find(uid);
  if (it != mbox().end() && it->second == own) mbox().erase(it);
}

bool Move(std::string_view from, std::string_view to) {
  std::shared_ptr<Queue> replaced;
  {
    std::unique_lock lock(mboxLock);
    auto it = mbox().find(from);
    if (it == mbox().end()) return false;
    std::shared_ptr<Queue> moving = std::move(it->second);
    mbox().erase(it);
    auto [at, inserted] = mbox().try_emplace(std::string(to), moving);
    if (!inserted) replaced = std::exchange(at->second, std::move(moving));
  }
  if (replaced) replaced->close();
  return true;
}

std::size_t Len() {
  std::shared_lock lock(mboxLock);
  return mbox().size();
}

void Queue::SetTakesGmcp(bool takes) {
  state_->takesGmcp.store(takes, std::memory_order_relaxed);
}

void Queue::Post(std::string_view msg) { push(std::string(msg), std::nullopt); }

bool TakesGmcp(std::string_view uid) {
  std::shared_lock lock(mboxLock);
  auto it = mbox().find(uid);
  return it != mbox().end() &&
         it->second->state_->takesGmcp.load(std::memory_order_relaxed);
}

bool Exists(std::string_view uid) {
  std::shared_lock lock(mboxLock);
  return mbox().contains(uid);
}

void Send(std::string_view uid, bool priority, std::string_view msg) {
  std::shared_lock lock(mboxLock);
  auto it = mbox().find(uid);
  if (it == mbox().end()) return;
  std::optional<std::uint64_t> hash;
  if (!priority) hash = messageHash(msg);
  it->second->push(std::string(msg), hash);
}

}  // namespace tarnvel::mailbox
