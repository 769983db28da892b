/*
 * Turns GMCP messages into telnet subnegotiations and back, and keeps the set of packages a client
 * asked for. Outgoing data goes through Frame, and FrameName recovers the name from the finished
 * bytes. Incoming bodies go through Parse, whose Message feeds Supports::Handle; Covers then
 * answers from the stored lower-case names.
 */
#include "gmcp/gmcp.h"

namespace tarnvel::gmcp {

namespace {

constexpr char kIAC = static_cast<char>(255);
constexpr char kSB = static_cast<char>(250);
constexpr char kSE = static_cast<char>(240);
constexpr char kGMCP = static_cast<char>(kOption);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The package name of a Core.Supports entry: the text before the version.
std::optional<std::string> packageOf(const nlohmann::json& entry) {
  if (!entry.is_string()) return std::nullopt;
  std::string_view s = entry.get_ref<const std::string&>();
  s = s.substr(0, s.find(' '));
  if (s.empty() || s.size() > Supports::kMaxName) return std::nullopt;
  return lower(s);
}

}  // namespace

std::string Frame(std::string_view name, const nlohmann::json& data) {
  std::string out{kIAC, kSB, kGMCP};
  out.append(name);
  out.push_back(' ');
  out.append(
      data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // No 255 in the JSON needs doubling: that byte never occurs in UTF-8, and the dump has replaced
  // invalid bytes.
  out.push_back(kIAC);
  out.push_back(kSE);
  return out;
}

// The result is a view into msg, valid only as long as msg's bytes.
std::optional<std::string_view> FrameName(std::string_view msg) {
  constexpr std::string_view kStart{"\xff\xfa\xc9", 3};
  constexpr std::string_view kEnd{"\xff\xf0", 2};
  if (!msg.starts_with(kStart) || !msg.ends_with(kEnd)) return std::nullopt;
  msg.remove_prefix(kStart.size());
  return msg.substr(0, msg.find(' '));
}

std::optional<Message> Parse(std::string_view body) {
  const std::size_t space = body.find(' ');
  Message m;
  m.name = std::string(body.substr(0, space));
  if (m.name.empty()) return std::nullopt;
  if (space == std::string_view::npos) return m;
  // The false turns exceptions off, so bad JSON yields a discarded value. Empty text is bad too:
  // "Core.Ping " fails where "Core.Ping" succeeds.
  m.data = nlohmann::json::parse(body.substr(space + 1), nullptr, false);
  if (m.data.is_discarded()) return std::nullopt;
  return m;
}

bool Supports::Handle(const Message& m) {
  const std::string name = lower(m.name);
  if (name == "core.hello") {
    if (!m.data.is_object()) return false;
    auto text = [&](const char* key) {
      auto it = m.data.find(key);
      if (it == m.data.end() || !it->is_string()) return std::string();
      return it->get<std::string>().substr(0, kMaxName);
    };
    client_ = text("client");
    version_ = text("version");
    return true;
  }
  if (name == "core.supports.set") {
    // Checked before the clear, so a Set of the wrong shape leaves the old packages in place.
    if (!m.data.is_array()) return false;
    packages_.clear();
    return change(m.data, true);
  }
  if (name == "core.supports.add") return change(m.data, true);
  if (name == "core.supports.remove") return change(m.data, false);
  return false;
}

bool Supports::change(const nlohmann::json& list, bool add) {
  if (!list.is_array()) return false;
  for (const auto& entry : list) {
    auto package = packageOf(entry);
    // A bad entry is skipped alone; the rest of the list still counts.
    if (!package) continue;
    if (!add) {
      packages_.erase(*package);
    } else if (packages_.size() < kMaxPackages) {
      packages_.insert(std::move(*package));
    }
  }
  return true;
}

// Drops one dotted part at a time: "Comm.Channel.Text" tries comm.channel.text, comm.channel, then
// comm. Whole parts are compared, so "Char" does not cover "Charm.Info".
bool Supports::Covers(std::string_view name) const {
  std::string n = lower(name);
  for (;;) {
    if (packages_.contains(n)) return true;
    const std::size_t dot = n.rfind('.');
    if (dot == std::string::npos) return false;
    n.resize(dot);
  }
}

}  // namespace tarnvel::gmcp
