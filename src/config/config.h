// The server's settings: one record jar file read over a built-in text.
#ifndef TARNVEL_CONFIG_CONFIG_H_
#define TARNVEL_CONFIG_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <string_view>

namespace tarnvel::config {

// Why a configuration file could not be loaded, for example
// "open ../data/config.trj: No such file or directory".
struct Error {
  std::string message;
  // The system's error number when a file could not be opened or read
  // (ReadFile), else 0.
  int code = 0;
  const std::string& ToString() const { return message; }
};

struct Server {
  std::string Host;
  std::string Port;
  std::chrono::nanoseconds IdleTimeout{0};
  int64_t MaxPlayers = 0;
  bool LogClient = false;
  // Threads running the network and the game; 0 means one per CPU the
  // process may run on.
  int64_t Threads = 0;
  // How often every player in the game is saved, spread over the period;
  // 0 switches autosave off. Built-in values that the built-in text leaves
  // out, as its lines are fixed.
  std::chrono::nanoseconds Autosave{std::chrono::minutes(5)};
  // The longest a shutdown on SIGINT or SIGTERM waits for players to be
  // saved and connections closed before the process ends regardless.
  std::chrono::nanoseconds ShutdownTimeout{std::chrono::seconds(10)};
  // How clients' screens are drawn: "AUTO" picks plain lines for clients
  // that name themselves as unable to move the cursor, "FULL" always draws
  // the layout, "PLAIN" never does. Upper case, as written or not.
  std::string Layout = "AUTO";
  // Addresses and networks of TCP proxies in front of the game and TLS
  // ports ("127.0.0.1 10.0.0.0/8"): their connections start with a PROXY
  // header that names the client. Empty: no proxy is trusted.
  std::string TrustedProxies;
  // The directory holding the configuration file that was loaded; player
  // and zone files are found below it.
  std::string DataPath;
};

struct Quota {
  int64_t Slots = 0;
  std::chrono::nanoseconds Window{0};
};

struct Stats {
  std::chrono::nanoseconds Rate{0};
  bool GC = false;
};

struct Inventory {
  int64_t CrowdSize = 0;
};

struct Login {
  int64_t AccountLength = 0;
  int64_t PasswordLength = 0;
  int64_t SaltLength = 0;
  std::chrono::nanoseconds Timeout{0};
  // A login with the right password to an account in the game takes its
  // character over from the connection playing it; false refuses the login
  // while the account is in use.
  bool Takeover = true;
  // The cost of a new password hash (Argon2id, one lane): passes over the
  // memory and the memory in KiB. A stored hash is checked with the cost it
  // records.
  int64_t HashIterations = 2;
  int64_t HashMemory = 19 * 1024;
  // Password hashes computed at once; more logins wait their turn.
  int64_t HashThreads = 2;
  // After a failed password the next prompt waits FailDelay, doubling with
  // every further failure up to FailDelayMax; MaxFailures failures end the
  // connection. An account's failures are remembered for FailMemory, so its
  // password prompt is delayed on a new connection too. These four keep
  // fractions of a second.
  std::chrono::nanoseconds FailDelay = std::chrono::seconds(1);
  std::chrono::nanoseconds FailDelayMax = std::chrono::seconds(30);
  int64_t MaxFailures = 5;
  std::chrono::nanoseconds FailMemory = std::chrono::minutes(15);
  // How long the terminal probe waits for an answer before going on as if
  // Enter had been pressed (80x25); 0 waits for ever.
  std::chrono::nanoseconds ProbeTimeout = std::chrono::seconds(30);
  // How long, beyond twice the connection's round trip, the probe waits for
  // a telnet client to tell its window size and terminal type before it
  // shows the probe text; 0 shows it with the offers, in one write.
  std::chrono::nanoseconds ProbeWait{0};
  // Connections not yet logged in at once; beyond it new ones are refused.
  // 0 switches the limit off.
  int64_t MaxPending = 128;
  // Of those, connections from one address at once, checked first so that
  // one address cannot take every place; 0 switches this limit off.
  int64_t MaxPendingPerAddress = 10;
  // "start:rate" or "start:rate:full" (full MaxPending when left out), or
  // "off": from start connections not yet logged in, a new one is refused
  // with a chance of rate percent rising to 100 at full, the places one
  // address may hold shrink to one at full, and the probe, prompt and TLS
  // handshake time-outs are cut in step with the places left, to no less
  // than MinTimeout at full.
  std::string EarlyRefusal = "64:30";
  std::chrono::nanoseconds MinTimeout = std::chrono::seconds(5);
};

// The optional TLS listener, on Server.Host. It is off while Port is empty.
struct TLS {
  std::string Port;
  // PEM files of the certificate chain and its private key; a relative
  // name is taken from the data directory.
  std::string Certificate;
  std::string Key;
  // How long a connection may take over its TLS handshake.
  std::chrono::nanoseconds HandshakeTimeout = std::chrono::seconds(10);
};

struct Debug {
  bool LongLog = false;
  bool Panic = false;
  bool Events = false;
  bool Things = false;
  bool Quota = false;
};

// The web listener that serves the browser client. An empty Port leaves it
// off, as the built-in configuration does.
struct Web {
  std::string Host;
  std::string Port;
  // Page origins allowed to open a game session besides the listener's own
  // address, separated by white space ("http://localhost:4080").
  std::string Origins;
  // The folder of the page; empty for "web" beside the data directory, a
  // relative one taken from the data directory.
  std::string Dir;
  // How long a request head may take to arrive; 0 for the built-in 10s.
  std::chrono::nanoseconds Timeout{0};
  // Connections from one address at once in their HTTP exchange; 0 for the
  // built-in 16.
  std::int64_t MaxPerAddress = 0;
};

// The listener that a Prometheus server scrapes for /metrics. An empty Port
// leaves it off, as the built-in configuration does.
struct Metrics {
  std::string Host;
  std::string Port;
};

// The telnet options of today's MUD clients: each is offered to every
// client, taken up only by those that agree, and left out when off.
struct Telnet {
  bool GMCP = true;
  bool MSSP = true;
  bool CHARSET = true;
  bool MCCP2 = true;
};

// What MSSP tells MUD listing sites of this server; empty texts are sent
// empty.
struct MSSP {
  std::string Name = "Tarnvel";
  std::string Contact;
  std::string Website;
  std::string Language = "English";
  std::string Location;
};

struct Config {
  config::Server Server;
  config::Quota Quota;
  config::Stats Stats;
  config::Inventory Inventory;
  config::Login Login;
  config::TLS TLS;
  config::Debug Debug;
  config::Web Web;
  config::Metrics Metrics;
  config::Telnet Telnet;
  config::MSSP MSSP;
  // Sent to every new connection; colour tags are already escape sequences.
  std::string Greeting;

  // Returns this configuration with the file named by path (see
  // resolvePath) applied over it, and Server.DataPath set to the file's
  // directory. Logs "Using configuration file: <file>". Fails only when the
  // file cannot be opened or read; this configuration is then unchanged.
  [[nodiscard]] std::expected<Config, Error> Load(std::string_view path) const;

  // Returns this configuration with every known key of the record jar in r
  // applied over it, records in order so that the last one wins. Unknown
  // keys are ignored; values that do not decode are logged by the codecs and
  // give their fallback. Never fails.
  [[nodiscard]] Config Read(std::istream& r) const;

  // Returns the file to load for a TARNVEL_DIR value: empty gives
  // ../data/config.trj; a value ending in "/" names a directory holding
  // config.trj; a bare file name is looked for in ../data. The result is
  // cleaned ("a//b/./c" gives "a/b/c").
  [[nodiscard]] std::string resolvePath(std::string_view path) const;
};

// Returns the built-in configuration, with Server.DataPath "../data". Read
// cannot fail, and the tests hold the built-in text to every setting.
[[nodiscard]] Config Default();

// Returns the configuration start-up uses for a value of TARNVEL_DIR
// (nullptr when it is unset). Logs "Found enviroment variable TARNVEL_DIR:
// <value>" for a non-empty value. "NONE" logs "Using built-in configuration"
// and gives the built-in one; any other value gives the built-in one with the
// file of resolvePath(value) loaded over it, or Load's error.
[[nodiscard]] std::expected<Config, Error> FromEnvironment(const char* value);

// Returns the configuration for the server's --config value, which means
// what a TARNVEL_DIR value means, except that a path naming an existing
// directory needs no trailing "/" to stand for the config.trj inside it.
// Logs "Using built-in configuration" for "NONE" and nothing of its own
// otherwise.
[[nodiscard]] std::expected<Config, Error> FromFlag(std::string_view value);

// Returns the built-in configuration text that Default reads.
std::string_view BuiltInText();

}  // namespace tarnvel::config

#endif  // TARNVEL_CONFIG_CONFIG_H_
