// Password guessing spread over many connections at once: one account's
// guesses are checked one at a time, each after the delay the last failure
// earned, while its owner, from another address, still gets in.
//
// The delays here are the shipped ones divided by 20 (FailDelay 1 s -> 50 ms,
// FailDelayMax 30 s -> 1.5 s, Login.Timeout 1 min -> 3 s), so 6 s here stand
// for two minutes. With the shipped settings the checks of one account fall
// at 0, 1, 3, 7, 15 and 31 s after the first, then every 30 s: at most six
// in the first minute and two in each minute after, however many
// connections guess.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "login/password.h"
#include "login/password_hash.h"

namespace tarnvel::e2e {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kIncorrect = "Account ID or password is incorrect.";
constexpr std::string_view kPasswordPrompt =
    "Enter the password for your account ID or just press enter to cancel.";
constexpr std::string_view kAccount = "much-guessed-account";
constexpr std::string_view kPassword = "the owner's password";
constexpr auto kFailDelay = 50ms;
constexpr auto kFailDelayMax = 1500ms;
constexpr int kGuessers = 100;

// Writes the account's file, its password hashed at the least cost.
void WriteAccount(const Server& server) {
  const std::string key = login::AccountKey(kAccount);
  std::ofstream(server.PlayerFile(key))
      << "Account: " << key << "\n"
      << "Created: Tue, 01 Jun 2021 18:04:05 +0000\n"
      << "Password: " << login::HashPassword(kPassword, {1, 8}).value() << "\n"
      << "Player: #UID-7\nSalt:\n%%\n"
      << "Ref: #UID-7\nName: Ann\nAlias: PLAYER ANN\nGender: FEMALE\n%%\n";
}

// The most checks of one account that the delays allow within window: the
// first at once, each further one a doubling delay after the last, capped.
int MostChecksWithin(Clock::duration window) {
  int checks = 1;
  Clock::duration at{0};
  std::chrono::nanoseconds delay = kFailDelay;
  while (at + delay <= window) {
    at += delay;
    ++checks;
    delay = std::min<std::chrono::nanoseconds>(delay * 2, kFailDelayMax);
  }
  return checks;
}

std::size_t Count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// One connection guessing at the account until told to stop.
void Guess(int port, int who, const std::atomic<bool>& stop,
           std::atomic<int>& sent) {
  Terminal t(port);
  t.AnswerProbe();
  t.ReadToAccountPrompt();
  for (int i = 0; !stop; ++i) {
    t.Send(std::string(kAccount) + "\n");
    t.ReadUntil(kPasswordPrompt, 20s);
    t.Send("guess " + std::to_string(who) + "-" + std::to_string(i) + "\n");
    ++sent;
    t.ReadUntil(kIncorrect, 20s);
    t.ReadUntil("Enter your account ID", 20s);
  }
}

TEST(Guessing, ManyConnectionsGetAFewChecksAndTheOwnerStillGetsIn) {
  ServerOptions o;
  o.maxPlayers = kGuessers + 20;
  o.failDelay = "50ms";
  o.failDelayMax = "1500ms";
  o.loginTimeout = "3s";
  // Connections are never closed for failing: all of them guess throughout.
  o.maxFailures = 0;
  Server server(o);
  WriteAccount(server);
  const std::string key = login::AccountKey(kAccount);
  const std::string checked = "Invalid password for: " + key;

  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < kGuessers; ++i) {
    guessers.emplace_back(Guess, server.Port(), i, std::cref(stop),
                          std::ref(sent));
  }

  // Two minutes in the shipped settings' time.
  const std::size_t before = Count(server.Log(), checked);
  const int sentBefore = sent;
  const auto from = Clock::now();
  std::this_thread::sleep_for(6s);
  const std::size_t after = Count(server.Log(), checked);
  const auto window = Clock::now() - from;
  const int guesses = sent - sentBefore;
  const int checks = static_cast<int>(after - before);
  std::cout << guesses << " guesses sent and " << checks << " checked in "
            << std::chrono::duration<double>(window).count() << " s\n";
  EXPECT_LE(checks, MostChecksWithin(window));
  EXPECT_GE(checks, 2) << "the guessers did not get going";
  EXPECT_GT(guesses, 5 * checks);

  // The owner, from another address, waits at most one delay for the
  // account's turn, ahead of the guesses lined up from the guessers'
  // address.
  Terminal owner(server.Port(), FromAddress{"127.0.0.2"});
  owner.AnswerProbe();
  owner.ReadToAccountPrompt();
  owner.Send(std::string(kAccount) + "\n");
  owner.ReadUntil(kPasswordPrompt);
  const auto typed = Clock::now();
  owner.Send(std::string(kPassword) + "\n");
  const std::string welcome = owner.ReadUntil("Welcome back Ann!", 10s);
  const auto in = Clock::now() - typed;
  std::cout << "the owner got in after "
            << std::chrono::duration<double>(in).count() << " s\n";
  EXPECT_THAT(welcome, HasSubstr("Welcome back Ann!"));
  // The delay and room for a loaded machine, below the 3 s a guess waits
  // before it is given up.
  EXPECT_LT(in, kFailDelayMax + 1s);

  stop = true;
  for (auto& g : guessers) g.join();
  // Guesses that waited longer than the login time-out were given up.
  EXPECT_THAT(server.Log(), HasSubstr(" given up after 3s waiting for the "
                                      "account's turn"));
}

}  // namespace
}  // namespace tarnvel::e2e
