// How long the login takes to refuse a password for an account ID that does
// not exist, against a wrong password for one that does, at the shipped hash
// cost: the two must not tell an observer which account IDs exist. Compare
// the medians of the repetitions (within a couple of milliseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <asio.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "core/bwl.h"
#include "login/login.h"
#include "login/password.h"

namespace tarnvel::login {
namespace {

// Types an account ID and a password, then hangs up.
class TwoLines : public Peer {
 public:
  TwoLines(std::string account, std::string password)
      : lines_{std::move(account), std::move(password)} {}
  asio::awaitable<std::optional<std::string>> ReadLine(
      std::chrono::nanoseconds) override {
    if (lines_.empty()) co_return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    co_return line;
  }
  void Send(std::string_view) override {}
  void HideInput(bool) override {}
  bool Failed() const override { return false; }
  void Log(std::string_view, std::source_location) const override {}
  std::string RemoteAddress() const override { return "127.0.0.1:1"; }
  std::string StatusSeq() const override { return ""; }

 private:
  std::deque<std::string> lines_;
};

struct Fixture {
  Fixture() {
    dir = std::filesystem::temp_directory_path() /
          ("bench_login_timing_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Settings s;
    s.playerPath = dir.string();
    s.throttle.delay = std::chrono::nanoseconds(0);
    ctx.emplace(s);
    const std::string key = AccountKey("an existing account");
    std::ofstream(dir / (key + ".trj"))
        << "Account: " << key << "\nPassword: "
        << HashPassword("the right password", s.hashCost).value()
        << "\nSalt:\n%%\nRef: #UID-7\nName: Ann\n%%\n";
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
  std::optional<Context> ctx;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void Refuse(benchmark::State& state, const std::string& account) {
  Fixture& f = Shared();
  for (auto _ : state) {
    core::ThingPtr thing = core::NewThing();
    TwoLines peer(account, "a wrong password");
    Login login(*f.ctx, peer, thing, thing->UID());
    asio::io_context io;
    asio::co_spawn(io, login.Run(), asio::detached);
    io.run();
    std::lock_guard world(core::BWL);
    thing->Free();
  }
}

void BM_WrongPassword(benchmark::State& state) {
  Refuse(state, "an existing account");
}
void BM_UnknownAccount(benchmark::State& state) {
  Refuse(state, "no such account");
}
BENCHMARK(BM_WrongPassword)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownAccount)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnvel::login

BENCHMARK_MAIN();
