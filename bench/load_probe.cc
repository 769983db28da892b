// load_probe: the measuring players of bench/load.
//
// A probe logs in the way a terminal does (answers the size request as an
// 80x25 screen, types account and password) and then sends one command at a
// fixed interval, timing each from the write to the last byte of its answer:
// the message that carries the command's echo, which ends with the input-line
// sequence of a 25-row screen. The echo mode runs the very same exchange
// against a trivial server of its own on loopback, the floor that no game
// server can beat. Flooders talk (SAY and SHOUT in turn) as fast as the
// server answers them; mute players log in and then never read again. A
// storm logs a crowd in, resets all their connections at once and has each
// come back within a window, counting what the server refused meanwhile.
//
// Each role runs its players on threads of its own with blocking sockets, so
// that the probe measures the server and not a scheduler of ours.
#include <arpa/inet.h>
#include <getopt.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the server puts after every message to a 25-row screen.
constexpr std::string_view kInputSeq =
    "\x1b[24;25r\x1b"
    "8\x1b[0m\x1b[35m";
constexpr std::string_view kEcho = "\x1b[35m>";
// A command the server dropped (it drops typed lines while more than ten
// messages wait for the player) is given up on after this and counted lost.
constexpr auto kAnswerWait = std::chrono::seconds(3);

struct Options {
  std::string mode;
  std::string host = "127.0.0.1";
  int port = 4001;
  std::string prefix = "BOT";
  int first = 0;
  int count = 1;
  int intervalMs = 200;
  int rate = 50;  // flood lines a second per flooder; 0 is flat out
  int seconds = 65;
  int window = 5;   // storm: seconds over which the crowd comes back
  int settle = 10;  // storm: seconds between all in and the storm
  std::string command = "LOOK";
  std::string out;
  std::string times;  // each command's send time and round trip, or -1 lost
};

// When each command was sent (ms since the epoch, so that a harness can set
// it against its own clock) and its round trip in µs, -1 when it was lost.
struct Stamp {
  long long sentMs;
  long us;
};

std::atomic<bool> stopping{false};
std::atomic<long> failures{0};
std::atomic<long> lines{0};
std::atomic<long> lost{0};

void fail(const std::string& who, const std::string& what) {
  failures.fetch_add(1);
  std::fprintf(stderr, "load_probe: %s: %s\n", who.c_str(), what.c_str());
}

// A blocking connection with a receive buffer that keeps unread bytes.
class Line {
 public:
  explicit Line(std::string name) : name_(std::move(name)) {}
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }

  bool Dial(const std::string& host, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return Error("socket");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
      return Error("bad address " + host);
    }
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      return Error("connect");
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  void Adopt(int fd) { fd_ = fd; }

  // Ends the connection with a reset, as a dropped network does, ready to
  // dial again.
  void Reset() {
    if (fd_ >= 0) {
      linger hard{1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      close(fd_);
    }
    fd_ = -1;
    buf_.clear();
  }

  // Reads until one of wants has arrived; consumes through its end and
  // returns its index, or -1 when none came by deadline or the connection
  // ended first.
  int ExpectAny(std::initializer_list<std::string_view> wants,
                Clock::time_point deadline) {
    for (;;) {
      int i = 0;
      for (std::string_view want : wants) {
        auto hit = buf_.find(want);
        if (hit != std::string::npos) {
          buf_.erase(0, hit + want.size());
          return i;
        }
        ++i;
      }
      if (!Fill(deadline, true)) return -1;
    }
  }

  bool Send(std::string_view line) {
    std::string data(line);
    data += "\r\n";
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Error("write");
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads until want appears at or after from; consumes through its end.
  bool Expect(std::string_view want, Clock::time_point deadline,
              std::size_t from = 0) {
    for (;;) {
      auto hit = buf_.find(want, from);
      if (hit != std::string::npos) {
        buf_.erase(0, hit + want.size());
        return true;
      }
      if (!Fill(deadline)) return false;
    }
  }

  // Reads until the answer to a command (its echo, then the end of that
  // message) is in; consumes it.
  bool Answer(std::string_view echo, Clock::time_point deadline) {
    for (;;) {
      auto at = buf_.find(echo);
      if (at != std::string::npos) {
        return Expect(kInputSeq, deadline, at + echo.size());
      }
      // Keep only a tail that may hold the start of the echo.
      if (buf_.size() > echo.size()) buf_.erase(0, buf_.size() - echo.size());
      if (!Fill(deadline)) return false;
    }
  }

  // Throws away whatever has arrived, without waiting.
  void Drain() {
    char chunk[4096];
    for (;;) {
      ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
    }
    buf_.clear();
  }

  const std::string& Name() const { return name_; }
  int Fd() const { return fd_; }

 private:
  // quiet: an end of the connection is no failure of the probe (a refusal
  // ends it).
  bool Fill(Clock::time_point deadline, bool quiet = false) {
    auto left =
        std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Error("no answer in time");
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (r < 0 && errno == EINTR) return true;
    if (r == 0) return Error("no answer in time");
    char chunk[4096];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n == 0) return quiet ? false : Error("connection closed");
    if (n < 0) return Error("read");
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool Error(const std::string& what) {
    if (what == "no answer in time") return false;
    std::string text = what;
    if (errno != 0 && what != "no answer in time" &&
        what != "connection closed") {
      text += std::string(": ") + std::strerror(errno);
    }
    fail(name_, text);
    return false;
  }

  std::string name_;
  int fd_ = -1;
  std::string buf_;
};

// The login of a terminal user whose account and password are both name.
bool Login(Line& c, const Options& o) {
  auto by = Clock::now() + std::chrono::seconds(60);
  if (!c.Dial(o.host, o.port)) return false;
  if (!c.Expect("\x1b[6n", by)) return false;
  std::string report = "\x1b[25;80R";
  if (write(c.Fd(), report.data(), report.size()) < 0) return false;
  std::string prompt = "leave the server." + std::string(kInputSeq);
  if (!c.Expect(prompt, by)) return false;
  if (!c.Send(c.Name())) return false;
  std::string password = "to cancel." + std::string(kInputSeq);
  if (!c.Expect(password, by)) return false;
  if (!c.Send(c.Name())) return false;
  return c.Expect("Welcome back", by);
}

std::string Name(const Options& o, int i) {
  return o.prefix + std::to_string(o.first + i);
}

// Sends the command every interval and records each round trip in µs.
std::vector<long> Measure(Line& c, const Options& o,
                          std::vector<Stamp>* stamps = nullptr) {
  std::vector<long> rtts;
  long long sentMs = 0;
  auto record = [&](long us) {
    if (stamps != nullptr) stamps->push_back({sentMs, us});
  };
  std::string echo = std::string(kEcho) + o.command;
  auto end = Clock::now() + std::chrono::seconds(o.seconds);
  auto next = Clock::now();
  while (Clock::now() < end && !stopping) {
    std::this_thread::sleep_until(next);
    next += milliseconds(o.intervalMs);
    c.Drain();
    sentMs = std::chrono::duration_cast<milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    auto t0 = Clock::now();
    if (!c.Send(o.command)) break;
    if (!c.Answer(echo, t0 + kAnswerWait)) {
      lost.fetch_add(1);
      record(-1);
      continue;
    }
    auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0)
            .count();
    rtts.push_back(static_cast<long>(us));
    record(static_cast<long>(us));
  }
  c.Send("QUIT");
  return rtts;
}

// A server that answers every line the way the game answers LOOK: the echo
// of the line, then the input-line sequence.
int EchoServer(int& port) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  socklen_t len = sizeof sa;
  getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  listen(ls, 4);
  std::thread([ls] {
    int fd = accept(ls, nullptr, nullptr);
    std::string pending;
    char chunk[512];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t eol;
      while ((eol = pending.find("\r\n")) != std::string::npos) {
        std::string reply = std::string(kEcho) + pending.substr(0, eol) +
                            "\x1b[0m\r\n" + std::string(kInputSeq);
        pending.erase(0, eol + 2);
        if (write(fd, reply.data(), reply.size()) < 0) return;
      }
    }
    close(fd);
  }).detach();
  return ls;
}

int Report(std::vector<long> rtts, const Options& o,
           const std::vector<Stamp>& stamps = {}) {
  if (!o.times.empty()) {
    std::ofstream f(o.times);
    for (const auto& s : stamps) f << s.sentMs << ' ' << s.us << '\n';
  }
  if (!o.out.empty()) {
    std::ofstream f(o.out);
    for (long v : rtts) f << v << '\n';
  }
  std::sort(rtts.begin(), rtts.end());
  auto at = [&](double q) {
    if (rtts.empty()) return 0L;
    auto i = static_cast<std::size_t>(q * static_cast<double>(rtts.size()));
    return rtts[std::min(i, rtts.size() - 1)];
  };
  std::printf(
      "samples=%zu p50=%ld p99=%ld p999=%ld max=%ld lost=%ld failures=%ld\n",
      rtts.size(), at(0.5), at(0.99), at(0.999),
      rtts.empty() ? 0L : rtts.back(), lost.load(), failures.load());
  return 0;
}

int RunProbe(const Options& o) {
  Line c(Name(o, 0));
  if (!Login(c, o)) return Report({}, o);
  std::this_thread::sleep_for(milliseconds(500));
  std::vector<Stamp> stamps;
  auto rtts = Measure(c, o, o.times.empty() ? nullptr : &stamps);
  return Report(std::move(rtts), o, stamps);
}

// COUNT logins one after the other, each by the next account, each timed
// from the connect to the welcome and ended by QUIT before the next.
int RunLogins(const Options& o) {
  std::vector<long> times;
  for (int i = 0; i < o.count && !stopping; ++i) {
    Line c(Name(o, i));
    const auto t0 = Clock::now();
    if (!Login(c, o)) continue;
    times.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0)
            .count()));
    // Reads until the server closes (the farewell never holds a NUL).
    c.Send("QUIT");
    c.ExpectAny({std::string_view("\0", 1)},
                Clock::now() + std::chrono::seconds(5));
  }
  return Report(std::move(times), o);
}

int RunEcho(Options o) {
  int port = 0;
  if (EchoServer(port) < 0) {
    fail("echo", "cannot listen");
    return Report({}, o);
  }
  Line c("echo");
  if (!c.Dial("127.0.0.1", port)) return Report({}, o);
  return Report(Measure(c, o), o);
}

// Talks at a fixed rate without waiting for answers; a thread of its own
// reads and throws away what comes back.
void FloodOpen(Line& c, const Options& o) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char chunk[4096];
    while (!done) {
      pollfd p{c.Fd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && read(c.Fd(), chunk, sizeof chunk) <= 0) {
        break;
      }
    }
  });
  auto end = Clock::now() + std::chrono::seconds(o.seconds);
  auto next = Clock::now();
  for (long n = 0; Clock::now() < end && !stopping; ++n) {
    std::this_thread::sleep_until(next);
    next += std::chrono::microseconds(1000000 / o.rate);
    if (!c.Send((n % 2 ? "SHOUT flood " : "SAY flood ") + std::to_string(n))) {
      break;
    }
    lines.fetch_add(1);
  }
  c.Send("QUIT");
  done = true;
  reader.join();
}

// Talks flat out: each line is sent as soon as the answer to the last is
// in; with a rate, at that rate whatever the answers.
void Flood(const Options& o, int i) {
  Line c(Name(o, i));
  if (!Login(c, o)) return;
  if (o.rate > 0) return FloodOpen(c, o);
  auto end = Clock::now() + std::chrono::seconds(o.seconds);
  for (long n = 0; Clock::now() < end && !stopping; ++n) {
    std::string line =
        (n % 2 ? "SHOUT flood " : "SAY flood ") + std::to_string(n);
    if (!c.Send(line)) return;
    if (!c.Answer(std::string(kEcho) + line, Clock::now() + kAnswerWait)) {
      lost.fetch_add(1);
      c.Drain();
      continue;
    }
    lines.fetch_add(1);
  }
  c.Send("QUIT");
}

// Logs in, then never reads again until the end.
void Mute(const Options& o, int i) {
  Line c(Name(o, i));
  if (!Login(c, o)) return;
  auto end = Clock::now() + std::chrono::seconds(o.seconds);
  while (Clock::now() < end && !stopping) {
    std::this_thread::sleep_for(milliseconds(100));
  }
}

int RunCrowd(const Options& o, void (*role)(const Options&, int)) {
  auto start = Clock::now();
  std::vector<std::thread> players;
  for (int i = 0; i < o.count; ++i) players.emplace_back(role, o, i);
  for (auto& t : players) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("players=%d lines=%ld rate=%.0f lost=%ld failures=%ld\n", o.count,
              lines.load(), secs > 0 ? lines.load() / secs : 0.0, lost.load(),
              failures.load());
  return 0;
}

// The storm. Its players count themselves in, wait for the word, and report
// when they are back.
struct Storm {
  std::atomic<int> in{0};
  std::atomic<int> back{0};
  std::atomic<bool> go{false};
  Clock::time_point at;
  std::mutex mu;
  std::vector<double> backAfter;  // seconds from the storm, per player back
  // Refusals, by what the server said; every one is retried.
  std::atomic<long> inUse{0}, loggingIn{0}, full{0}, other{0};
};
Storm storm;

constexpr std::string_view kInUse = "already logged in";
constexpr std::string_view kLoggingIn = "Too many players are logging in";
constexpr std::string_view kFull = "Server too busy";

// One login; true once in, else the refusal is counted.
bool StormLogin(Line& c, const Options& o) {
  auto by = Clock::now() + std::chrono::seconds(60);
  if (!c.Dial(o.host, o.port)) {
    storm.other.fetch_add(1);
    return false;
  }
  const std::string prompt = "leave the server." + std::string(kInputSeq);
  const std::string password = "to cancel." + std::string(kInputSeq);
  int got = c.ExpectAny({"\x1b[6n", kLoggingIn, kFull}, by);
  if (got == 0) {
    std::string report = "\x1b[25;80R";
    if (write(c.Fd(), report.data(), report.size()) < 0) got = -1;
  }
  if (got == 0) got = c.ExpectAny({prompt, kLoggingIn, kFull}, by);
  if (got == 0 && c.Send(c.Name())) got = c.ExpectAny({password}, by);
  if (got == 0 && c.Send(c.Name())) {
    got = c.ExpectAny({"Welcome back", kInUse}, by);
    if (got == 0) return true;
    if (got == 1) got = 3;
  }
  if (got == 1) storm.loggingIn.fetch_add(1);
  if (got == 2) storm.full.fetch_add(1);
  if (got == 3) storm.inUse.fetch_add(1);
  if (got < 0) storm.other.fetch_add(1);
  return false;
}

// Logs in (retrying refusals each half second) unless stopping.
bool StormIn(Line& c, const Options& o) {
  while (!stopping) {
    if (StormLogin(c, o)) return true;
    c.Reset();
    std::this_thread::sleep_for(milliseconds(500));
  }
  return false;
}

void StormPlayer(const Options& o, int i) {
  Line c(Name(o, i));
  if (!StormIn(c, o)) return;
  storm.in.fetch_add(1);
  while (!storm.go && !stopping) std::this_thread::sleep_for(milliseconds(20));
  if (stopping) return;
  c.Reset();
  std::mt19937 random(static_cast<unsigned>(i) * 2654435761u);
  std::uniform_int_distribution<int> delay(0, o.window * 1000 - 1);
  std::this_thread::sleep_until(storm.at + milliseconds(delay(random)));
  if (!StormIn(c, o)) return;
  double secs = std::chrono::duration<double>(Clock::now() - storm.at).count();
  {
    std::lock_guard lock(storm.mu);
    storm.backAfter.push_back(secs);
  }
  storm.back.fetch_add(1);
  // Stays, reading nothing much, until told to stop.
  while (!stopping) {
    c.Drain();
    std::this_thread::sleep_for(milliseconds(200));
  }
}

long long EpochMs() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Prints "storm_start_ms=" at the storm and the outcome once every player
// is back (or the seconds are up), then holds the crowd until SIGTERM.
int RunStorm(const Options& o) {
  std::vector<std::thread> players;
  for (int i = 0; i < o.count; ++i) players.emplace_back(StormPlayer, o, i);
  auto cap = Clock::now() + std::chrono::seconds(o.seconds);
  while (storm.in < o.count && Clock::now() < cap && !stopping) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::printf("in=%d\n", storm.in.load());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(o.settle));
  storm.at = Clock::now();
  const long long startMs = EpochMs();
  storm.go = true;
  std::printf("storm_start_ms=%lld\n", startMs);
  std::fflush(stdout);
  while (storm.back < storm.in && Clock::now() < cap && !stopping) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const long long endMs = EpochMs();
  std::vector<double> b;
  {
    std::lock_guard lock(storm.mu);
    b = storm.backAfter;
  }
  std::sort(b.begin(), b.end());
  auto at = [&](double q) {
    return b.empty() ? 0.0
                     : b[std::min(b.size() - 1,
                                  static_cast<std::size_t>(
                                      q * static_cast<double>(b.size())))];
  };
  std::printf(
      "storm_end_ms=%lld players=%d in=%d back=%zu all_back_s=%.2f "
      "back_p50_s=%.2f back_p99_s=%.2f refused_in_use=%ld "
      "refused_logging_in=%ld refused_full=%ld other=%ld failures=%ld\n",
      endMs, o.count, storm.in.load(), b.size(), (endMs - startMs) / 1000.0,
      at(0.5), at(0.99), storm.inUse.load(), storm.loggingIn.load(),
      storm.full.load(), storm.other.load(), failures.load());
  std::fflush(stdout);
  while (!stopping) std::this_thread::sleep_for(milliseconds(100));
  for (auto& t : players) t.join();
  return 0;
}

void usage(const char* program) {
  std::fprintf(
      stderr,
      "usage: %s MODE [options]\n"
      "modes: probe (time COMMAND), echo (the same against a local echo),\n"
      "       flood (COUNT players talking flat out), mute (COUNT players\n"
      "       that log in and never read), storm (COUNT players log in,\n"
      "       all reset at once SETTLE s after the last is in, and come\n"
      "       back within WINDOW s; held until SIGTERM), logins (COUNT\n"
      "       logins one after another, each timed from connect to welcome)\n"
      "  -a, --address HOST:PORT  server (127.0.0.1:4001)\n"
      "  -p, --prefix TEXT        account name prefix (BOT)\n"
      "  -f, --first N            number of the first account (0)\n"
      "  -n, --count N            players of a flood or mute crowd, or\n"
      "                           logins (1)\n"
      "  -i, --interval MS        pause between probe commands (200)\n"
      "  -s, --seconds N          how long to run (65)\n"
      "  -c, --command TEXT       the probe's command (LOOK)\n"
      "  -o, --out FILE           write each round trip in µs to FILE\n"
      "  -t, --times FILE         write each command's send time (ms since\n"
      "                           the epoch) and round trip in µs (-1 lost)\n"
      "  -r, --rate N             flood lines a second per flooder, 0 flat\n"
      "                           out (50)\n"
      "  -w, --window N           storm: seconds to come back in (5)\n"
      "  -e, --settle N           storm: seconds from all in to the storm\n"
      "                           (10)\n",
      program);
}

bool parse(int argc, char** argv, Options& o) {
  static const option longs[] = {{"address", required_argument, nullptr, 'a'},
                                 {"prefix", required_argument, nullptr, 'p'},
                                 {"first", required_argument, nullptr, 'f'},
                                 {"count", required_argument, nullptr, 'n'},
                                 {"interval", required_argument, nullptr, 'i'},
                                 {"seconds", required_argument, nullptr, 's'},
                                 {"command", required_argument, nullptr, 'c'},
                                 {"out", required_argument, nullptr, 'o'},
                                 {"times", required_argument, nullptr, 't'},
                                 {"rate", required_argument, nullptr, 'r'},
                                 {"window", required_argument, nullptr, 'w'},
                                 {"settle", required_argument, nullptr, 'e'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "a:p:f:n:i:s:c:o:t:r:w:e:h", longs,
                            nullptr)) != -1) {
    switch (opt) {
      case 'a': {
        std::string a = optarg;
        auto colon = a.rfind(':');
        if (colon == std::string::npos) return false;
        o.host = a.substr(0, colon);
        o.port = std::atoi(a.c_str() + colon + 1);
        break;
      }
      case 'p':
        o.prefix = optarg;
        break;
      case 'f':
        o.first = std::atoi(optarg);
        break;
      case 'n':
        o.count = std::atoi(optarg);
        break;
      case 'i':
        o.intervalMs = std::atoi(optarg);
        break;
      case 's':
        o.seconds = std::atoi(optarg);
        break;
      case 'c':
        o.command = optarg;
        break;
      case 'o':
        o.out = optarg;
        break;
      case 't':
        o.times = optarg;
        break;
      case 'r':
        o.rate = std::atoi(optarg);
        break;
      case 'w':
        o.window = std::atoi(optarg);
        break;
      case 'e':
        o.settle = std::atoi(optarg);
        break;
      case 'h':
        usage(argv[0]);
        std::exit(0);
      default:
        return false;
    }
  }
  if (optind != argc - 1) return false;
  o.mode = argv[optind];
  return o.port > 0 && o.intervalMs > 0 && o.count >= 0 && o.rate >= 0 &&
         o.window > 0 && o.settle >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    usage(argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, [](int) { stopping = true; });
  if (o.mode == "probe") return RunProbe(o);
  if (o.mode == "logins") return RunLogins(o);
  if (o.mode == "echo") return RunEcho(o);
  if (o.mode == "flood") return RunCrowd(o, Flood);
  if (o.mode == "mute") return RunCrowd(o, Mute);
  if (o.mode == "storm") return RunStorm(o);
  usage(argv[0]);
  return 2;
}
