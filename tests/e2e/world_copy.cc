/*
 * Prepares a game directory from the bundled zones, runs a server on it, and plays accounts
 * against a server while checking what they receive. Zone texts are split into records, edited in
 * memory and written out before the server starts. On the player's side, output from the arrival
 * in the game onwards collects in one transcript, and a cursor moves past each match so that the
 * next expectation normally looks only at later text. Create or Login therefore has to come before
 * the expectations.
 */
#include "world_copy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace tarnvel::e2e {

namespace fs = std::filesystem;

namespace {

// The views point into text, which must outlive them. A final newline adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
    s.remove_suffix(1);
  }
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(c));
  return out;
}

// The field name of a record line (upper case), or "" for a line without
// one: optional white space, then a name of neither white space nor ":",
// then ":".
std::string fieldName(std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty() &&
         std::isspace(static_cast<unsigned char>(rest.front()))) {
    rest.remove_prefix(1);
  }
  std::size_t n = 0;
  while (n < rest.size() && rest[n] != ':' &&
         !std::isspace(static_cast<unsigned char>(rest[n]))) {
    ++n;
  }
  // White space before the colon disqualifies the line: "  Ref: x" gives "REF", but "two words: x"
  // stops at the space and gives "".
  if (n == 0 || n == rest.size() || rest[n] != ':') return "";
  return upper(rest.substr(0, n));
}

// One record of a zone file as lines, the "%%" separator excluded. The
// header is the lines before the first blank line.
struct ZoneRecord {
  std::vector<std::string> lines;

  // A record without a blank line is all header; one that starts with a blank line has an empty
  // header.
  std::size_t headerEnd() const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (trim(lines[i]).empty()) return i;
    }
    return lines.size();
  }
  std::string ref() const {
    for (std::size_t i = 0; i < headerEnd(); ++i) {
      if (fieldName(lines[i]) == "REF") {
        auto colon = lines[i].find(':');
        return std::string(trim(std::string_view(lines[i]).substr(colon + 1)));
      }
    }
    return "";
  }
};

// Splits at lines that are exactly "%%"; the zone files carry no indented
// separators in their free text. The last entry holds what follows the last
// separator (usually nothing).
std::vector<ZoneRecord> splitRecords(std::string_view text) {
  // Starting with one record means that text without separators still yields a record. "a\n%%\n"
  // yields two, the second empty.
  std::vector<ZoneRecord> records(1);
  for (auto line : splitLines(text)) {
    if (line == "%%") {
      records.emplace_back();
    } else {
      records.back().lines.emplace_back(line);
    }
  }
  return records;
}

// Separators go only between records, so the empty last entry from splitRecords is what restores a
// closing "%%". Each line gets a newline, even a last one that had none.
std::string joinRecords(const std::vector<ZoneRecord>& records) {
  std::string out;
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (const auto& line : records[r].lines) out += line + "\n";
    if (r + 1 < records.size()) out += "%%\n";
  }
  return out;
}

}  // namespace

// Replaces the first matching field in a record with this ref and keeps the line up to its colon,
// so "Name: old" becomes "Name: new". Without a match the text comes back unchanged, which
// WorldServer takes as a failed rewrite.
std::string RewriteField(std::string_view zoneText, std::string_view ref,
                         std::string_view field, std::string_view value) {
  auto records = splitRecords(zoneText);
  const std::string name = upper(field);
  for (auto& rec : records) {
    if (rec.ref() != ref) continue;
    const std::size_t end = rec.headerEnd();
    for (std::size_t i = 0; i < end; ++i) {
      if (fieldName(rec.lines[i]) != name) continue;
      std::string& line = rec.lines[i];
      line = line.substr(0, line.find(':') + 1) + " " + std::string(value);
      // Continuation lines of the old value carry no field name.
      std::size_t j = i + 1;
      while (j < end && fieldName(rec.lines[j]).empty()) ++j;
      // With the field at index 2 and continuation lines at 3 and 4, j stops at 5 and those two
      // are erased. The bound at end protects the blank line and the free text after it.
      rec.lines.erase(rec.lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      rec.lines.begin() + static_cast<std::ptrdiff_t>(j));
      return joinRecords(records);
    }
  }
  return std::string(zoneText);
}

// Removes the first START line from the header of each record whose ref differs from keep. The
// kept record is left as it is, and gains no START if it has none.
std::string KeepStart(std::string_view zoneText, std::string_view keep) {
  auto records = splitRecords(zoneText);
  for (auto& rec : records) {
    if (rec.ref() == keep) continue;
    const std::size_t end = rec.headerEnd();
    for (std::size_t i = 0; i < end; ++i) {
      if (fieldName(rec.lines[i]) == "START") {
        rec.lines.erase(rec.lines.begin() + static_cast<std::ptrdiff_t>(i));
        // The erase shifts the later lines up, so end no longer fits and the scan must stop here.
        break;
      }
    }
  }
  return joinRecords(records);
}

WorldServer::WorldServer(WorldOptions options) {
  fs::create_directories(dir_.File("players"));
  fs::create_directories(dir_.File("zones"));

  // Texts are held by file name until all rewrites are done, so several rewrites of one zone build
  // on each other.
  std::map<std::string, std::string> zones;
  for (const auto& entry : fs::directory_iterator(BUNDLED_ZONES)) {
    if (entry.path().extension() != ".trj") continue;
    zones[entry.path().filename().string()] =
        KeepStart(ReadFile(entry.path()), options.start);
  }
  for (const auto& rw : options.rewrites) {
    auto it = zones.find(rw.zone);
    if (it == zones.end()) {
      ADD_FAILURE() << "no zone file " << rw.zone;
      continue;
    }
    std::string changed = RewriteField(it->second, rw.ref, rw.field, rw.value);
    // A rewrite has to change the text, so asking for the value already there fails the test too.
    if (changed == it->second) {
      ADD_FAILURE() << "no field " << rw.field << " in " << rw.zone << ":"
                    << rw.ref;
    }
    it->second = std::move(changed);
  }
  for (const auto& [name, text] : zones) {
    std::ofstream(dir_.File("zones/" + name), std::ios::binary) << text;
  }
  // With its default options, fs::copy takes the files directly in the directory and does not
  // descend into nested ones.
  fs::copy(fs::path(BUNDLED_ZONES).parent_path() / "help", dir_.File("help"));

  port_ = FreePort();
  std::ofstream cfg(dir_.File("config.trj"));
  cfg << "Server.Host: 127.0.0.1\n"
      << "Server.Port: " << port_ << "\n"
      << "Server.IdleTimeout: " << options.idleTimeout << "\n"
      << "Server.MaxPlayers: 16\n"
      << "Login.Timeout: 10s\n"
      << "Login.AccountLength: 10\n"
      << "Login.PasswordLength: 10\n"
      << "Login.HashIterations: 1\n"
      << "Login.HashMemory: 8\n"
      << "Stats.Rate: 0s\n"
      << "\n"
      << kGreeting << "\n%%\n";
  // The stream lives until the constructor returns, so without this close the server could start
  // while part of its configuration was still buffered.
  cfg.close();

  // The harness runs the process and keeps its log; pointed at this
  // directory, it leaves its own copy of the test fixture unused.
  ServerOptions so;
  so.tarnvelDir = dir_.Path() + "/";
  server_ = std::make_unique<Server>(so);
  EXPECT_TRUE(server_->WaitLog("Accepting connections on:", 10000ms))
      << server_->Log();
}

// Destroys the Server while dir_ still exists, whatever order the members are declared in.
WorldServer::~WorldServer() { server_.reset(); }

std::string WorldServer::PlayerFile(std::string_view accountKey) const {
  return dir_.File("players/" + std::string(accountKey) + ".trj");
}

// Builds the echo of a typed line followed by its reply, with bare newlines; ExpectText passes its
// text through Crlf before searching.
std::string Typed(std::string_view line, std::string_view reply) {
  return "\n\033[35m>" + std::string(line) + "\033[0m" + std::string(reply);
}

Player::Player(int port) : term_(port) { screen_ = term_.AnswerProbe(); }

// Reads on to the input prompt after the first room's exits and puts the cursor there, so later
// expectations cannot match the arrival text.
void Player::Create(std::string_view account, std::string_view name) {
  term_.CreateAccount(account, kWorldPassword, name);
  transcript_ += term_.ReadUntil("You see exits: ");
  transcript_ += term_.ReadUntil(screen_.Input());
  cursor_ = transcript_.size();
}

void Player::Login(std::string_view account) {
  term_.ReadToAccountPrompt();
  term_.Send(std::string(account) + "\n");
  term_.ReadUntil("or just press enter to cancel." + screen_.Input());
  term_.Send(std::string(kWorldPassword) + "\n");
  transcript_ += term_.ReadUntil("You see exits: ");
  transcript_ += term_.ReadUntil(screen_.Input());
  cursor_ = transcript_.size();
}

void Player::Send(std::string_view line) {
  term_.Send(std::string(line) + "\n");
}

std::size_t Player::find(std::string_view needle, std::size_t from) const {
  return transcript_.find(needle, from);
}

// Returns the index of the message that arrives first, not the first one listed, or -1 after
// recording a test failure.
int Player::ExpectAny(const std::vector<std::string>& msgs,
                      std::chrono::milliseconds timeout) {
  std::vector<std::string> needles;
  for (const auto& m : msgs) needles.push_back(screen_.Wrap(m));
  return expectAny(cursor_, needles, timeout);
}

bool Player::Expect(std::string_view msg, std::chrono::milliseconds timeout) {
  return expectAny(cursor_, {screen_.Wrap(msg)}, timeout) == 0;
}

// Searches from mark, which may lie before the cursor, so messages already passed can be checked
// again.
bool Player::ExpectSince(std::size_t mark, std::string_view msg,
                         std::chrono::milliseconds timeout) {
  return expectAny(mark, {screen_.Wrap(msg)}, timeout) == 0;
}

bool Player::ExpectText(std::string_view text,
                        std::chrono::milliseconds timeout) {
  return expectAny(cursor_, {test::Crlf(text)}, timeout) == 0;
}

// The echo and the reply are wrapped as one message, so other output between them prevents a
// match.
bool Player::Do(std::string_view line, std::string_view reply,
                std::chrono::milliseconds timeout) {
  Send(line);
  return Expect(Typed(line, reply), timeout);
}

// Matches only up to the room title, leaving the rest of the room's text unchecked.
bool Player::Walk(std::string_view dir, std::string_view title) {
  Send(dir);
  return ExpectText(
      Typed(dir, "\n\033[36m[" + std::string(title) + "]\033[0m"));
}

int Player::expectAny(std::size_t from, const std::vector<std::string>& needles,
                      std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int best = -1;
    std::size_t bestPos = std::string::npos;
    for (std::size_t i = 0; i < needles.size(); ++i) {
      std::size_t pos = find(needles[i], from);
      // A missing needle gives npos, which is never less than bestPos. With matches at 40 and 25
      // the second needle wins; at equal positions the lower index does.
      if (pos < bestPos) {
        bestPos = pos;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      // The cursor never moves back: if it stands at 500 and a search from an older mark ends at
      // 120, it stays at 500.
      cursor_ = std::max(
          cursor_, bestPos + needles[static_cast<std::size_t>(best)].size());
      return best;
    }
    // Checked only after a search, so text that arrived just before the deadline or the close
    // still counts, and a zero timeout searches once.
    if (std::chrono::steady_clock::now() >= until || term_.Closed()) {
      std::string wanted;
      for (const auto& n : needles) wanted += testing::PrintToString(n) + "\n";
      ADD_FAILURE() << "none arrived of:\n"
                    << wanted << "received: "
                    << testing::PrintToString(transcript_.substr(from));
      return -1;
    }
    // Short reads let a match return early. Each pass searches again from the same start, so a
    // needle split across two reads is found.
    transcript_ += term_.ReadFor(20ms);
  }
}

// Extracts the text between each output start and the following input prompt, beginning at mark.
// The cursor stays where it is, so this does not use up messages for later expectations.
std::vector<std::string> Player::MessagesSince(
    std::size_t mark, std::chrono::milliseconds quiet) {
  transcript_ += term_.ReadFor(quiet);
  const std::string start = screen_.Output() + "\033[0m";
  const std::string end = screen_.Input();
  std::vector<std::string> out;
  std::size_t pos = transcript_.find(start, mark);
  while (pos != std::string::npos) {
    std::size_t body = pos + start.size();
    std::size_t stop = transcript_.find(end, body);
    if (stop == std::string::npos) {
      ADD_FAILURE() << "unfinished message: "
                    << testing::PrintToString(transcript_.substr(pos));
      break;
    }
    std::string msg;
    for (std::size_t i = body; i < stop; ++i) {
      // Drops the "\r" of each "\r\n", so "a\r\nb" is returned as "a\nb"; a lone "\r" is kept.
      if (transcript_[i] == '\r' && i + 1 < stop &&
          transcript_[i + 1] == '\n') {
        continue;
      }
      msg += transcript_[i];
    }
    out.push_back(std::move(msg));
    pos = transcript_.find(start, stop + end.size());
  }
  return out;
}

}  // namespace tarnvel::e2e
