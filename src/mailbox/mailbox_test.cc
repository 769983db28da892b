#include "mailbox/mailbox.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarnvel::mailbox {
namespace {

// Everything waiting in queue, in order, without waiting.
std::vector<std::string> Drain(Queue& queue) {
  std::vector<std::string> got;
  while (auto msg = queue.TryReceive()) got.push_back(*msg);
  return got;
}

struct Post {
  bool priority;
  std::string text;
};

TEST(Mailbox, FullQueueDropsOldest) {
  auto queue = Add("full");
  for (int i = 1; i <= 101; ++i) Send("full", true, std::to_string(i));
  EXPECT_EQ(size, queue->Len());
  std::vector<std::string> want;
  for (int i = 2; i <= 101; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(want, Drain(*queue));
  Delete("full");
}

TEST(Mailbox, FullQueueDropsOldestOrdinaryToo) {
  auto queue = Add("full-ordinary");
  for (int i = 1; i <= 250; ++i)
    Send("full-ordinary", false, std::to_string(i));
  auto got = Drain(*queue);
  ASSERT_EQ(size, got.size());
  EXPECT_EQ("151", got.front());
  EXPECT_EQ("250", got.back());
  Delete("full-ordinary");
}

TEST(Mailbox, RepeatFilter) {
  struct Case {
    std::vector<Post> posts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{false, "A"}, {false, "A"}}, {"A"}},
      {{{false, "A"}, {false, "B"}, {false, "A"}}, {"A", "B", "A"}},
      // A priority message neither counts as a repeat nor resets the check.
      {{{false, "A"}, {true, "A"}, {false, "A"}}, {"A", "A"}},
      {{{true, "A"}, {true, "A"}}, {"A", "A"}},
      {{{true, "A"}, {false, "A"}, {false, "A"}}, {"A", "A"}},
      {{{false, "A"}, {true, "B"}, {false, "B"}}, {"A", "B", "B"}},
      {{{false, ""}, {false, ""}, {false, "x"}}, {"", "x"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string uid = "repeat-" + std::to_string(n++);
    auto queue = Add(uid);
    std::string input;
    for (const Post& p : c.posts) {
      Send(uid, p.priority, p.text);
      input += (p.priority ? " priority:" : " ordinary:") + p.text;
    }
    EXPECT_EQ(c.want, Drain(*queue)) << "posts:" << input;
    Delete(uid);
  }
}

TEST(Mailbox, RepeatCheckIsPerMailbox) {
  auto a = Add("per-a");
  auto b = Add("per-b");
  Send("per-a", false, "hello");
  Send("per-b", false, "hello");
  Send("per-a", false, "hello");
  EXPECT_EQ(std::vector<std::string>{"hello"}, Drain(*a));
  EXPECT_EQ(std::vector<std::string>{"hello"}, Drain(*b));
  Delete("per-a");
  Delete("per-b");
}

TEST(Mailbox, RegistryCountsAndLooksUp) {
  const std::size_t before = Len();
  auto q1 = Add("reg-1");
  auto q2 = Add("reg-2");
  EXPECT_EQ(before + 2, Len());
  EXPECT_TRUE(Exists("reg-1"));
  EXPECT_FALSE(Exists("reg-3"));
  Delete("reg-1");
  EXPECT_FALSE(Exists("reg-1"));
  EXPECT_EQ(before + 1, Len());
  Delete("reg-1");
  EXPECT_EQ(before + 1, Len());
  Delete("reg-2");
  EXPECT_EQ(before, Len());
}

TEST(Mailbox, TakesGmcpOnlyWhereTheClientSaidSo) {
  auto q = Add("gmcp-1");
  EXPECT_FALSE(TakesGmcp("gmcp-1"));
  q->SetTakesGmcp(true);
  EXPECT_TRUE(TakesGmcp("gmcp-1"));
  EXPECT_FALSE(TakesGmcp("gmcp-2"));
  // A new mailbox under the same UID starts unmarked.
  auto again = Add("gmcp-1");
  EXPECT_FALSE(TakesGmcp("gmcp-1"));
  Delete("gmcp-1");
  EXPECT_FALSE(TakesGmcp("gmcp-1"));
}

TEST(Mailbox, SendAfterDeleteDoesNothing) {
  auto queue = Add("gone");
  Send("gone", true, "before");
  Delete("gone");
  Send("gone", true, "after");
  Send("gone", false, "after");
  Send("never-added", true, "lost");
  EXPECT_TRUE(queue->Closed());
  EXPECT_EQ(std::vector<std::string>{"before"}, Drain(*queue));
}

TEST(Mailbox, AddReplacesAndClosesTheOldMailbox) {
  auto old = Add("twice");
  Send("twice", true, "for old");
  auto fresh = Add("twice");
  Send("twice", true, "for new");
  EXPECT_TRUE(old->Closed());
  EXPECT_FALSE(fresh->Closed());
  EXPECT_EQ(std::vector<std::string>{"for old"}, Drain(*old));
  EXPECT_EQ(std::vector<std::string>{"for new"}, Drain(*fresh));
  Delete("twice");
}

// A connection taking a character over: the character's UID now reaches the
// newcomer's reader, the old reader is closed after what it had, and the
// old connection's own texts and its clean-up stay on its own queue.
TEST(Mailbox, MoveHandsTheUidToAnotherMailbox) {
  auto old = Add("character");
  auto fresh = Add("newcomer");
  Send("character", true, "before");
  ASSERT_TRUE(Move("newcomer", "character"));
  Send("character", true, "after");
  Send("newcomer", true, "lost");
  old->Post("farewell");
  fresh->Post("own");
  EXPECT_TRUE(old->Closed());
  EXPECT_FALSE(fresh->Closed());
  EXPECT_FALSE(Exists("newcomer"));
  EXPECT_EQ(std::vector<std::string>{"before"}, Drain(*old));
  EXPECT_EQ((std::vector<std::string>{"after", "own"}), Drain(*fresh));

  // The old connection leaving closes only its own queue.
  Delete("character", old);
  EXPECT_TRUE(Exists("character"));
  EXPECT_FALSE(fresh->Closed());
  Delete("character", fresh);
  EXPECT_FALSE(Exists("character"));
  EXPECT_TRUE(fresh->Closed());
}

TEST(Mailbox, MoveFromNothingChangesNothing) {
  auto kept = Add("kept");
  EXPECT_FALSE(Move("never-added", "kept"));
  Send("kept", true, "still");
  EXPECT_FALSE(kept->Closed());
  EXPECT_EQ(std::vector<std::string>{"still"}, Drain(*kept));
  Delete("kept");
}

// An ordinary repeat check belongs to the queue: a priority Post leaves it
// as it was.
TEST(Mailbox, PostIsAPriorityMessage) {
  auto queue = Add("posted");
  Send("posted", false, "A");
  queue->Post("A");
  Send("posted", false, "A");
  EXPECT_EQ((std::vector<std::string>{"A", "A"}), Drain(*queue));
  Delete("posted");
}

// Reads queue to its end marker on a strand of ctx, as the client's writer
// does; got is filled by the reader and is safe to read after ctx.run().
void SpawnReader(asio::io_context& ctx, std::shared_ptr<Queue> queue,
                 std::vector<std::string>& got, std::atomic<bool>& ended,
                 std::atomic<bool>& offStrand) {
  auto strand = asio::make_strand(ctx);
  asio::co_spawn(
      strand,
      [queue, strand, &got, &ended, &offStrand]() -> asio::awaitable<void> {
        while (auto msg = co_await queue->Receive()) {
          if (!strand.running_in_this_thread()) offStrand = true;
          got.push_back(*msg);
        }
        ended = true;
      },
      asio::detached);
}

TEST(Mailbox, ReaderGetsEverythingQueuedBeforeDeleteThenTheEnd) {
  auto queue = Add("drain");
  for (const char* m : {"one", "two", "three"}) Send("drain", true, m);
  Delete("drain");
  asio::io_context ctx;
  std::vector<std::string> got;
  std::atomic<bool> ended = false, offStrand = false;
  SpawnReader(ctx, queue, got, ended, offStrand);
  ctx.run();
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), got);
  EXPECT_TRUE(ended);
}

TEST(Mailbox, WaitingReaderKeepsItsContextBusyUntilDelete) {
  auto queue = Add("waiting");
  asio::io_context ctx;
  std::vector<std::string> got;
  std::atomic<bool> ended = false, offStrand = false;
  SpawnReader(ctx, queue, got, ended, offStrand);
  // The reader parks before anything is sent; run() must not return while
  // it waits, or the later messages would never be delivered.
  std::thread runner([&ctx] { ctx.run(); });
  Send("waiting", true, "late");
  Send("waiting", false, "later");
  Delete("waiting");
  runner.join();
  EXPECT_EQ((std::vector<std::string>{"late", "later"}), got);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(offStrand);
}

TEST(Mailbox, ReceiveAfterEndKeepsReturningTheEnd) {
  auto queue = Add("ended");
  Delete("ended");
  asio::io_context ctx;
  int ends = 0;
  asio::co_spawn(
      ctx,
      [queue, &ends]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i)
          if (!co_await queue->Receive()) ++ends;
      },
      asio::detached);
  ctx.run();
  EXPECT_EQ(3, ends);
}

// Several threads post while one coroutine reads on a strand of a
// two-thread context. Each sender's messages must arrive in its order, the
// last `size` posts can never be lost, and the reader must see the end.
TEST(Mailbox, ConcurrentSendersAndOneReader) {
  constexpr int kSenders = 4;
  constexpr int kEach = 2000;
  auto queue = Add("busy");
  asio::io_context ctx;
  std::vector<std::string> got;
  std::atomic<bool> ended = false, offStrand = false;
  SpawnReader(ctx, queue, got, ended, offStrand);
  std::vector<std::thread> runners;
  for (int i = 0; i < 2; ++i) runners.emplace_back([&ctx] { ctx.run(); });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s] {
      for (int i = 0; i < kEach; ++i) {
        // Alternate priorities; the texts differ so none is a repeat.
        Send("busy", i % 2 == 0, std::to_string(s) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& t : senders) t.join();
  Delete("busy");
  for (auto& t : runners) t.join();

  ASSERT_TRUE(ended);
  EXPECT_FALSE(offStrand);
  EXPECT_GE(got.size(), size);
  EXPECT_LE(got.size(), std::size_t{kSenders * kEach});
  std::map<int, int> last;
  for (std::size_t i = 0; i < got.size(); ++i) {
    int s = std::stoi(got[i]);
    int n = std::stoi(got[i].substr(got[i].find(':') + 1));
    auto [it, fresh] = last.try_emplace(s, n);
    if (!fresh) {
      EXPECT_LT(it->second, n) << "sender " << s << " out of order at " << i;
      it->second = n;
    }
  }
}

// Senders interleave a shared ordinary text with texts of their own; in the
// queue no ordinary message may follow an equal ordinary one.
TEST(Mailbox, ConcurrentRepeatCheckMatchesQueueOrder) {
  auto queue = Add("mixed");
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([s] {
      for (int i = 0; i < 12; ++i) {
        Send("mixed", false, "same");
        Send("mixed", false, "own" + std::to_string(s));
      }
    });
  for (auto& t : senders) t.join();
  auto got = Drain(*queue);
  ASSERT_LE(got.size(), size) << "the test must not overflow the queue";
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_NE(got[i - 1], got[i]) << "repeat at " << i;
  Delete("mixed");
}

TEST(Mailbox, ConcurrentRepeatsOfOneTextPassOnce) {
  auto queue = Add("echo");
  std::vector<std::thread> senders;
  for (int s = 0; s < 8; ++s)
    senders.emplace_back([] {
      for (int i = 0; i < 1000; ++i) Send("echo", false, "again");
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(std::vector<std::string>{"again"}, Drain(*queue));
  Delete("echo");
}

}  // namespace
}  // namespace tarnvel::mailbox
