/*
 * Builds the server's Config in layers: the built-in text first, then, unless that is all that was
 * asked for, a file laid over it. Both go through Config::Read, which has recordjar split the text
 * into records and hands each field it knows to its setter in keyTable. FromEnvironment and
 * FromFlag decide between the two sources, and Load works out the path, reads the file and derives
 * Server.DataPath from it. The Config methods used here are const and return a changed copy, so a
 * Load that fails leaves the Config it was called on as it was.
 */
#include "config/config.h"

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "config/path.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/decode/duration.h"
#include "recordjar/recordjar.h"
#include "text/color.h"

namespace tarnvel::config {
namespace {

// The tab indentation and the aligned values are part of the text: the
// reader strips leading white space from field lines.
constexpr std::string_view kBuiltIn =
    "// Built-in configuration\n"
    "\t\tServer.Host:          127.0.0.1\n"
    "\t\tServer.Port:          4001\n"
    "\t\tServer.IdleTimeout:   10m\n"
    "\t\tServer.MaxPlayers:    1024\n"
    "\t\tStats.Rate:           10s\n"
    "\t\tInventory.CrowdSize:  11\n"
    "\t\tLogin.AccountLength:  10\n"
    "\t\tLogin.PasswordLength: 10\n"
    "\t\tLogin.SaltLength:     32\n"
    "\t\tLogin.Timeout:        1m\n"
    "\n"
    "\n"
    "Tarnvel multi-player adventure server, written by the Tarnvel team.\n"
    "\n"
    "    [GREEN]T[WHITE]he lanterns of the market town are lit\n"
    "    [GREEN]A[WHITE]ll roads out of it run somewhere strange\n"
    "    [GREEN]R[WHITE]oam the wood, the river and the old mine\n"
    "    [GREEN]N[WHITE]ever go down into the dark alone\n"
    "\n"
    "[YELLOW]Welcome to Tarnvel![RESET]\n"
    "\n"
    "New here? Press enter at the account prompt to create an account and a\n"
    "character. In the game, type COMMANDS to see what you can do.\n"
    "\n"
    "%%\n";

// Used when a path names only a directory, or nothing at all.
constexpr std::string_view kFileName = "config.trj";

using Setter = std::function<void(Config&, std::string_view)>;

// A duration kept to the nanosecond, for delays that tests set to fractions
// of a second; an invalid value goes to the usual codec, which reports it.
std::chrono::nanoseconds fine(std::string_view v) {
  if (auto d = decode::parseDuration(decode::normaliseDuration(v))) return *d;
  // Reached only with text that did not parse, so the result is whatever decode::Duration makes of
  // bad input.
  return decode::Duration(v);
}

// Keys as the reader delivers them (upper case), each with its codec.
const std::map<std::string, Setter, std::less<>>& keyTable() {
  // Built on the first call and never deleted, so it stays usable while other statics are
  // destroyed at exit. Its initialisation is thread-safe, as for any function-local static. A new
  // setting needs an entry here with its key in upper case, or Read passes over it. GREETING is
  // the one entry that goes through text::Colorize instead of a decode codec or fine.
  static const auto* table = new std::map<std::string, Setter, std::less<>>{
      {"SERVER.HOST",
       [](Config& c, std::string_view v) {
         c.Server.Host = decode::String(v);
       }},
      {"SERVER.PORT",
       [](Config& c, std::string_view v) {
         // Ports go through the String codec, here and for TLS, Web and Metrics, not through
         // Integer.
         c.Server.Port = decode::String(v);
       }},
      {"SERVER.IDLETIMEOUT",
       [](Config& c, std::string_view v) {
         // The usual codec serves for most durations. Those that go through fine are all under
         // LOGIN: the fail delays, FAILMEMORY, the two probe times and MINTIMEOUT, but not
         // LOGIN.TIMEOUT.
         c.Server.IdleTimeout = decode::Duration(v);
       }},
      {"SERVER.MAXPLAYERS",
       [](Config& c, std::string_view v) {
         c.Server.MaxPlayers = decode::Integer(v);
       }},
      {"SERVER.TRUSTEDPROXIES",
       [](Config& c, std::string_view v) {
         // Stored as one string; splitting it into single entries, if it holds several, is not
         // done here. WEB.ORIGINS is treated the same way.
         c.Server.TrustedProxies = decode::String(v);
       }},
      {"SERVER.THREADS",
       [](Config& c, std::string_view v) {
         c.Server.Threads = decode::Integer(v);
       }},
      {"SERVER.LOGCLIENT",
       [](Config& c, std::string_view v) {
         c.Server.LogClient = decode::Boolean(v);
       }},
      {"SERVER.AUTOSAVE",
       [](Config& c, std::string_view v) {
         c.Server.Autosave = decode::Duration(v);
       }},
      {"SERVER.SHUTDOWNTIMEOUT",
       [](Config& c, std::string_view v) {
         c.Server.ShutdownTimeout = decode::Duration(v);
       }},
      {"SERVER.LAYOUT",
       [](Config& c, std::string_view v) {
         c.Server.Layout = decode::Keyword(v);
       }},
      {"QUOTA.SLOTS",
       [](Config& c, std::string_view v) {
         c.Quota.Slots = decode::Integer(v);
       }},
      {"QUOTA.WINDOW",
       [](Config& c, std::string_view v) {
         c.Quota.Window = decode::Duration(v);
       }},
      {"STATS.RATE",
       [](Config& c, std::string_view v) {
         c.Stats.Rate = decode::Duration(v);
       }},
      {"STATS.GC",
       [](Config& c, std::string_view v) { c.Stats.GC = decode::Boolean(v); }},
      {"INVENTORY.CROWDSIZE",
       [](Config& c, std::string_view v) {
         c.Inventory.CrowdSize = decode::Integer(v);
       }},
      {"LOGIN.ACCOUNTLENGTH",
       [](Config& c, std::string_view v) {
         c.Login.AccountLength = decode::Integer(v);
       }},
      {"LOGIN.PASSWORDLENGTH",
       [](Config& c, std::string_view v) {
         c.Login.PasswordLength = decode::Integer(v);
       }},
      {"LOGIN.SALTLENGTH",
       [](Config& c, std::string_view v) {
         c.Login.SaltLength = decode::Integer(v);
       }},
      {"LOGIN.TIMEOUT",
       [](Config& c, std::string_view v) {
         c.Login.Timeout = decode::Duration(v);
       }},
      {"LOGIN.TAKEOVER",
       [](Config& c, std::string_view v) {
         c.Login.Takeover = decode::Boolean(v);
       }},
      {"LOGIN.HASHITERATIONS",
       [](Config& c, std::string_view v) {
         c.Login.HashIterations = decode::Integer(v);
       }},
      {"LOGIN.HASHMEMORY",
       [](Config& c, std::string_view v) {
         c.Login.HashMemory = decode::Integer(v);
       }},
      {"LOGIN.HASHTHREADS",
       [](Config& c, std::string_view v) {
         c.Login.HashThreads = decode::Integer(v);
       }},
      {"LOGIN.FAILDELAY",
       [](Config& c, std::string_view v) { c.Login.FailDelay = fine(v); }},
      {"LOGIN.FAILDELAYMAX",
       [](Config& c, std::string_view v) { c.Login.FailDelayMax = fine(v); }},
      {"LOGIN.MAXFAILURES",
       [](Config& c, std::string_view v) {
         c.Login.MaxFailures = decode::Integer(v);
       }},
      {"LOGIN.FAILMEMORY",
       [](Config& c, std::string_view v) { c.Login.FailMemory = fine(v); }},
      {"LOGIN.PROBETIMEOUT",
       [](Config& c, std::string_view v) { c.Login.ProbeTimeout = fine(v); }},
      {"LOGIN.PROBEWAIT",
       [](Config& c, std::string_view v) { c.Login.ProbeWait = fine(v); }},
      {"LOGIN.MAXPENDING",
       [](Config& c,
          std::string_view v) { c.Login.MaxPending = decode::Integer(v); }},
      {"LOGIN.MAXPENDINGPERADDRESS",
       [](Config& c,
          std::string_view
              v) { c.Login.MaxPendingPerAddress = decode::Integer(v); }},
      {"LOGIN.EARLYREFUSAL",
       [](Config& c,
          std::string_view v) { c.Login.EarlyRefusal = decode::String(v); }},
      {"LOGIN.MINTIMEOUT",
       [](Config& c, std::string_view v) { c.Login.MinTimeout = fine(v); }},
      {"TLS.PORT",
       [](Config& c, std::string_view v) { c.TLS.Port = decode::String(v); }},
      {"TLS.CERTIFICATE",
       [](Config& c,
          std::string_view v) { c.TLS.Certificate = decode::String(v); }},
      {"TLS.KEY",
       [](Config& c, std::string_view v) { c.TLS.Key = decode::String(v); }},
      {"TLS.HANDSHAKETIMEOUT",
       [](Config& c, std::string_view
                         v) { c.TLS.HandshakeTimeout = decode::Duration(v); }},
      {"DEBUG.LONGLOG",
       [](Config& c,
          std::string_view v) { c.Debug.LongLog = decode::Boolean(v); }},
      {"DEBUG.PANIC",
       [](Config& c,
          std::string_view v) { c.Debug.Panic = decode::Boolean(v); }},
      {"DEBUG.EVENTS",
       [](Config& c,
          std::string_view v) { c.Debug.Events = decode::Boolean(v); }},
      {"DEBUG.THINGS",
       [](Config& c,
          std::string_view v) { c.Debug.Things = decode::Boolean(v); }},
      {"DEBUG.QUOTA",
       [](Config& c,
          std::string_view v) { c.Debug.Quota = decode::Boolean(v); }},
      {"WEB.HOST",
       [](Config& c, std::string_view v) { c.Web.Host = decode::String(v); }},
      {"WEB.PORT",
       [](Config& c, std::string_view v) { c.Web.Port = decode::String(v); }},
      {"WEB.ORIGINS",
       [](Config& c,
          std::string_view v) { c.Web.Origins = decode::String(v); }},
      {"WEB.DIR",
       [](Config& c, std::string_view v) { c.Web.Dir = decode::String(v); }},
      {"WEB.TIMEOUT",
       [](Config& c,
          std::string_view v) { c.Web.Timeout = decode::Duration(v); }},
      {"WEB.MAXPERADDRESS",
       [](Config& c,
          std::string_view v) { c.Web.MaxPerAddress = decode::Integer(v); }},
      {"METRICS.HOST",
       [](Config& c,
          std::string_view v) { c.Metrics.Host = decode::String(v); }},
      {"METRICS.PORT",
       [](Config& c,
          std::string_view v) { c.Metrics.Port = decode::String(v); }},
      {"TELNET.GMCP",
       [](Config& c,
          std::string_view v) { c.Telnet.GMCP = decode::Boolean(v); }},
      {"TELNET.MSSP",
       [](Config& c,
          std::string_view v) { c.Telnet.MSSP = decode::Boolean(v); }},
      {"TELNET.CHARSET",
       [](Config& c,
          std::string_view v) { c.Telnet.CHARSET = decode::Boolean(v); }},
      {"TELNET.MCCP2",
       [](Config& c,
          std::string_view v) { c.Telnet.MCCP2 = decode::Boolean(v); }},
      {"MSSP.NAME",
       [](Config& c, std::string_view v) { c.MSSP.Name = decode::String(v); }},
      {"MSSP.CONTACT",
       [](Config& c,
          std::string_view v) { c.MSSP.Contact = decode::String(v); }},
      {"MSSP.WEBSITE",
       [](Config& c,
          std::string_view v) { c.MSSP.Website = decode::String(v); }},
      {"MSSP.LANGUAGE",
       [](Config& c,
          std::string_view v) { c.MSSP.Language = decode::String(v); }},
      {"MSSP.LOCATION",
       [](Config& c,
          std::string_view v) { c.MSSP.Location = decode::String(v); }},
      {"GREETING",
       [](Config& c, std::string_view v) { c.Greeting = text::Colorize(v); }},
  };
  return *table;
}

}  // namespace

// The view is onto a constant, so it stays valid for the life of the program.
std::string_view BuiltInText() { return kBuiltIn; }

Config Default() {
  std::istringstream in{std::string(kBuiltIn)};
  // Going through the same reader as a file keeps the built-in text to the same syntax and codecs.
  // Settings the text does not name, such as Server.Threads, keep the defaults of Config{}.
  Config c = Config{}.Read(in);
  // No key in the table sets the data path, so it is filled in by hand here, and from the file's
  // directory in Load.
  c.Server.DataPath = Join("..", "data");
  return c;
}

std::expected<Config, Error> FromEnvironment(const char* value) {
  // A string_view must not be built from a null pointer, so an unset variable counts as an empty
  // one. Load then turns the empty path into config.trj in ../data.
  std::string_view dir = value == nullptr ? "" : value;
  if (!dir.empty()) {
    log::Printf("Found enviroment variable TARNVEL_DIR: {}", dir);
  }
  // The match is exact: "none" in lower case would be taken as a path.
  if (dir == "NONE") {
    log::Line("Using built-in configuration");
    return Default();
  }
  // Loading on top of Default() means that a file need only name the settings it changes.
  return Default().Load(dir);
}

std::expected<Config, Error> FromFlag(std::string_view value) {
  if (value == "NONE") {
    log::Line("Using built-in configuration");
    return Default();
  }
  std::string path(value);
  // The overload with an error code does not throw. For a path that does not exist it gives false,
  // the path stays as it is, and Load reports the failure to read it.
  std::error_code ec;
  // resolvePath tells a directory from a file only by the final slash. With a directory conf,
  // "conf" becomes "conf/" and leads to config.trj inside it; without the slash it would mean a
  // file named conf in ../data.
  if (!path.ends_with('/') && std::filesystem::is_directory(path, ec)) {
    path += '/';
  }
  return Default().Load(path);
}

// Fills in whichever part of the path is missing. An empty path gives config.trj in ../data,
// "world.trj" gives that file in ../data, "conf/" gives config.trj in conf, and "conf/world.trj"
// is used as it stands. It looks only at the text, never at the disk.
std::string Config::resolvePath(std::string_view path) const {
  if (path.empty()) return Join(Join("..", "data"), kFileName);
  size_t slash = path.rfind('/');
  // The slash stays with the directory, so "/world.trj" has the directory "/" and not an empty
  // one, which would send it to ../data.
  std::string_view dir =
      slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
  std::string_view file =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string dirPart = dir.empty() ? Join("..", "data") : std::string(dir);
  if (file.empty()) file = kFileName;
  return Join(dirPart, file);
}

// Lays the file at path over this Config and returns the result.
std::expected<Config, Error> Config::Load(std::string_view path) const {
  std::string file = resolvePath(path);
  log::Printf("Using configuration file: {}", file);
  auto content = ReadFile(file);
  // A file that cannot be read is an error for the caller; there is no silent return to the
  // built-in settings.
  if (!content) return std::unexpected(content.error());
  Config c = *this;
  // The data directory is the one the configuration file lies in, whatever it was before. It is
  // set ahead of Read, which starts from a copy of c and so carries it along.
  c.Server.DataPath = Dir(file);
  // The text is moved into the stream, so content must not be used after this.
  std::istringstream in(std::move(*content));
  return c.Read(in);
}

Config Config::Read(std::istream& r) const {
  // Starting from a copy is what makes the layers work: a setting the text does not name keeps its
  // present value.
  Config c = *this;
  const auto& table = keyTable();
  // The name given here has to match the GREETING key in the table, or the welcome text would find
  // no setter.
  for (const auto& record : recordjar::Read(r, "GREETING")) {
    // Setters simply assign, so when several records name the same setting the last one read wins.
    for (const auto& [name, value] : record) {
      auto it = table.find(name);
      // An unknown name is passed over without a message, so a misspelt key leaves its setting
      // unchanged.
      if (it != table.end()) it->second(c, value);
    }
  }
  return c;
}

}  // namespace tarnvel::config
