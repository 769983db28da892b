// Per-client bounded outgoing queues, registered by the client's UID.
//
// Game code never writes to a connection: it posts text with Send, and the
// client's writer coroutine takes it out of the client's Queue. Posting never
// blocks and never waits for the world lock; a full queue loses its oldest
// message, and an ordinary message equal to the last ordinary one accepted
// for the same mailbox is dropped.
#ifndef TARNVEL_MAILBOX_MAILBOX_H_
#define TARNVEL_MAILBOX_MAILBOX_H_

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvel::mailbox {

// The capacity of every mailbox queue, in messages.
inline constexpr std::size_t size = 100;

// The receiving end of one mailbox: a first-in first-out queue with any
// number of writers (through Send) and one reader. Safe for concurrent use.
class Queue {
 public:
  Queue();
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Waits for the next message and returns it. Once the mailbox has been
  // deleted (closed) and every message queued before that has been taken,
  // returns std::nullopt, at once and on every later call.
  //   while (auto msg = co_await queue->Receive()) { ... }
  // The waiting coroutine is resumed through its own executor (the
  // connection's thread), and that executor counts as busy while it waits, so
  // an io_context does not run out of work under a waiting writer.
  // REQUIRES: at most one Receive is pending at a time; the Queue outlives
  // it; the mailbox is deleted (which ends the wait) before the reader's
  // io_context is destroyed.
  asio::awaitable<std::optional<std::string>> Receive();

  // Returns the next message if one is waiting, without waiting.
  std::optional<std::string> TryReceive();

  // Returns the number of messages waiting to be received.
  std::size_t Len() const;

  // Returns true once the mailbox has been closed by Delete (messages may
  // still be waiting).
  bool Closed() const;

  // Marks whether the client behind this mailbox takes GMCP messages, so
  // that the game builds them only for such clients (see TakesGmcp).
  void SetTakesGmcp(bool takes);

  // Posts msg to this queue as a priority message, whatever UID it is
  // registered under, if any: a connection's own texts reach its own screen
  // even once its UID has gone to another connection's mailbox (Move).
  // Does nothing once the queue is closed.
  void Post(std::string_view msg);

 private:
  friend void Send(std::string_view uid, bool priority, std::string_view msg);
  friend void Delete(std::string_view uid);
  friend bool TakesGmcp(std::string_view uid);
  friend std::shared_ptr<Queue> Add(std::string_view uid);
  friend bool Move(std::string_view from, std::string_view to);
  friend void Delete(std::string_view uid, const std::shared_ptr<Queue>& own);
  struct State;

  // Appends msg, first dropping the oldest message when the queue is full.
  // An ordinary message comes with its hash and is dropped instead when the
  // hash equals that of the last ordinary message accepted.
  void push(std::string msg, std::optional<std::uint64_t> ordinaryHash);
  // Closes the queue and wakes a waiting reader.
  void close();

  std::unique_ptr<State> state_;
};

// Makes a mailbox with an empty queue and registers it under uid, replacing
// (and closing) any mailbox registered under that UID. Returns its receiving
// end, which stays valid for as long as the caller holds it.
std::shared_ptr<Queue> Add(std::string_view uid);

// Closes the mailbox registered under uid and removes it from the registry;
// its reader still receives what was queued before, then the end marker.
// Does nothing when no mailbox is registered under uid.
void Delete(std::string_view uid);

// Closes own, and removes the registration of uid only if it is own: a
// connection whose UID has gone to another connection's mailbox (Move)
// leaves that one alone.
void Delete(std::string_view uid, const std::shared_ptr<Queue>& own);

// Registers the mailbox of from under to instead, replacing (and closing)
// any mailbox registered under to, so that from then on everything sent to
// to reaches from's reader. Returns false, changing nothing, when no mailbox
// is registered under from.
bool Move(std::string_view from, std::string_view to);

// Returns the number of registered mailboxes (one per connected client,
// logged in or not).
std::size_t Len();

// Returns whether a mailbox is registered under uid.
bool Exists(std::string_view uid);

// Returns whether the mailbox of uid is marked as taking GMCP messages;
// false when there is none.
bool TakesGmcp(std::string_view uid);

// Posts msg to the mailbox of uid; does nothing when there is none. An
// ordinary (not priority) message whose text equals the last ordinary
// message accepted for that mailbox is dropped; priority messages are never
// dropped as repeats and do not change what counts as the last one. Never
// blocks: a full queue loses its oldest message.
void Send(std::string_view uid, bool priority, std::string_view msg);

}  // namespace tarnvel::mailbox

#endif  // TARNVEL_MAILBOX_MAILBOX_H_
