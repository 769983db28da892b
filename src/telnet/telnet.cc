#include "telnet/telnet.h"

#include <algorithm>
#include <charconv>

namespace tarnvel::telnet {

namespace {

using namespace tel;

int clampSide(int v, int lo, int hi, int unknown) {
  if (v == 0) return unknown;
  return std::clamp(v, lo, hi);
}

// Names of clients that print lines and cannot move the cursor.
constexpr std::string_view kPlainClients[] = {"TINYFUGUE", "MUDLET",
                                              "MUSHCLIENT"};

constexpr int kMttsVT100 = 2;
constexpr int kMttsScreenReader = 64;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The value of an "MTTS n" answer.
std::optional<int> mtts(std::string_view type) {
  constexpr std::string_view kPrefix = "MTTS ";
  if (!type.starts_with(kPrefix)) return std::nullopt;
  type.remove_prefix(kPrefix.size());
  int v = 0;
  auto [end, ec] = std::from_chars(type.data(), type.data() + type.size(), v);
  if (ec != std::errc() || end != type.data() + type.size() || type.empty())
    return std::nullopt;
  return v;
}

OptionSettings& currentSettings() {
  static OptionSettings settings;
  return settings;
}

std::function<std::string()>& msspSource() {
  static std::function<std::string()> source;
  return source;
}

bool isUtf8Name(std::string_view name) {
  const std::string n = upper(name);
  return n == "UTF-8" || n == "UTF8";
}

}  // namespace

void Configure(const OptionSettings& settings,
               std::function<std::string()> mssp) {
  currentSettings() = settings;
  msspSource() = std::move(mssp);
}

std::string SubnegotiationBytes(std::uint8_t opt, std::string_view body) {
  std::string out{static_cast<char>(kIAC), static_cast<char>(kSB),
                  static_cast<char>(opt)};
  for (char c : body) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIAC) out.push_back(c);
  }
  out.push_back(static_cast<char>(kIAC));
  out.push_back(static_cast<char>(kSE));
  return out;
}

Telnet::Telnet() : settings_(currentSettings()) {
  // Nothing to answer MSSP with: it is not offered.
  if (!msspSource()) settings_.mssp = false;
}

WindowSize ClampSize(int width, int height) {
  return {clampSide(width, kMinWidth, kMaxWidth, 80),
          clampSide(height, kMinHeight, kMaxHeight, 25)};
}

bool WantsPlain(const std::vector<std::string>& types) {
  for (const std::string& t : types) {
    const std::string name = upper(t);
    if (auto v = mtts(name)) {
      if ((*v & kMttsVT100) == 0 || (*v & kMttsScreenReader) != 0) return true;
      continue;
    }
    for (std::string_view plain : kPlainClients) {
      if (name == plain) return true;
    }
  }
  return false;
}

std::string Telnet::Offers() {
  RequestHim(kNAWS, true);
  RequestHim(kTTYPE, true);
  request(true, kEOROption, true);
  if (settings_.gmcp) request(true, kGMCP, true);
  if (settings_.mssp) request(true, kMSSP, true);
  if (settings_.charset) request(true, kCHARSET, true);
  if (settings_.mccp2) request(true, kMCCP2, true);
  return TakeReplies();
}

std::string Telnet::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

std::optional<WindowSize> Telnet::TakeSize() {
  auto s = size_;
  size_.reset();
  return s;
}

const gmcp::Supports& Telnet::Gmcp() const {
  static const gmcp::Supports kNothingSaid;
  return gmcp_ ? *gmcp_ : kNothingSaid;
}

bool Telnet::TypesPending() const {
  const OptionState& t = him_[kTTYPE];
  if (t.state == Q::kWantYes) return true;
  return t.state == Q::kYes && !typesDone_;
}

void Telnet::Feed(std::string_view in, std::string& out) {
  for (char ch : in) {
    auto b = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::kData:
        if (b == kIAC) {
          state_ = State::kCommand;
        } else {
          data(b, out);
        }
        break;
      case State::kCommand:
        negotiating_ = true;
        if (b == kIAC) {
          state_ = State::kData;
          data(b, out);
        } else {
          command(b);
        }
        break;
      case State::kOption:
        state_ = State::kData;
        negotiate(verb_, b);
        break;
      case State::kSub:
        if (b == kIAC) {
          state_ = State::kSubCommand;
        } else if (sub_.size() < subLimit()) {
          sub_.push_back(ch);
        } else {
          subOverflow_ = true;
        }
        break;
      case State::kSubCommand:
        // Inside a subnegotiation IAC IAC is an escaped 255 of its data;
        // only IAC SE ends it, anything else is dropped with it.
        if (b == kSE) {
          state_ = State::kData;
          subnegotiation();
        } else {
          state_ = State::kSub;
          if (b == kIAC && sub_.size() < subLimit()) sub_.push_back(ch);
        }
        break;
    }
  }
}

void Telnet::data(std::uint8_t b, std::string& out) {
  if (afterCR_) {
    afterCR_ = false;
    if (b == '\n' || b == 0) return;
  }
  if (b == '\r') {
    // The line ends at once: a client that sends CR alone may send nothing
    // more until it gets an answer.
    out.append("\r\n");
    afterCR_ = true;
    return;
  }
  out.push_back(static_cast<char>(b));
}

void Telnet::command(std::uint8_t b) {
  if (b >= kWILL && b <= kDONT) {
    verb_ = b;
    state_ = State::kOption;
    return;
  }
  if (b == kSB) {
    sub_.clear();
    subOverflow_ = false;
    state_ = State::kSub;
    return;
  }
  state_ = State::kData;
  // IP, BRK, AO, EC, EL, NOP, DM, GA, EOR and a stray SE are consumed:
  // the line editing they ask for is the client's own business.
  if (b != kAYT) return;
  if (aytApart_) {
    aytOwed_ = true;
  } else {
    replies_.append(kAreYouThere);
  }
}

void Telnet::negotiate(std::uint8_t verb, std::uint8_t opt) {
  switch (verb) {
    case kWILL:
      received(false, true, opt);
      break;
    case kWONT:
      received(false, false, opt);
      break;
    case kDO:
      received(true, true, opt);
      break;
    default:
      received(true, false, opt);
      break;
  }
}

bool Telnet::accepts(bool us, std::uint8_t opt) const {
  if (us) {
    // ECHO only when the server asked for it: a client asking the server
    // to echo would see its password.
    if (opt == kEOROption || opt == kSGA) return true;
    return (opt == kGMCP && settings_.gmcp) ||
           (opt == kMSSP && settings_.mssp) ||
           (opt == kCHARSET && settings_.charset) ||
           (opt == kMCCP2 && settings_.mccp2);
  }
  // Binary input keeps a client from taking bytes of UTF-8 text for
  // control characters with their high bit stripped. A client that will
  // CHARSET asks for a character set itself.
  return opt == kNAWS || opt == kTTYPE || opt == kBinary ||
         (opt == kCHARSET && settings_.charset);
}

std::size_t Telnet::subLimit() const {
  const bool gmcp =
      !sub_.empty() && static_cast<std::uint8_t>(sub_[0]) == kGMCP;
  return gmcp ? kMaxGmcpSub : kMaxSub;
}

void Telnet::send(std::uint8_t verb, std::uint8_t opt) {
  replies_.push_back(static_cast<char>(kIAC));
  replies_.push_back(static_cast<char>(verb));
  replies_.push_back(static_cast<char>(opt));
}

// The receiving half of RFC 1143's Q method. us is the server's side of
// the option (the client sent DO or DONT), otherwise the client's side.
void Telnet::received(bool us, bool on, std::uint8_t opt) {
  OptionState& o = us ? us_[opt] : him_[opt];
  const std::uint8_t yes = us ? kWILL : kDO;
  const std::uint8_t no = us ? kWONT : kDONT;
  if (on) {
    switch (o.state) {
      case Q::kNo:
        if (accepts(us, opt)) {
          o.state = Q::kYes;
          send(yes, opt);
          enabled(us, opt);
        } else {
          send(no, opt);
        }
        break;
      case Q::kYes:
        break;
      case Q::kWantNo:
        // A refusal answered by agreement: the peer is wrong, but its
        // answer ends the request either way.
        o.state = o.opposite ? Q::kYes : Q::kNo;
        o.opposite = false;
        if (o.state == Q::kYes) enabled(us, opt);
        break;
      case Q::kWantYes:
        if (o.opposite) {
          o.state = Q::kWantNo;
          o.opposite = false;
          send(no, opt);
        } else {
          o.state = Q::kYes;
          enabled(us, opt);
        }
        break;
    }
    return;
  }
  switch (o.state) {
    case Q::kNo:
      break;
    case Q::kYes:
      o.state = Q::kNo;
      send(no, opt);
      break;
    case Q::kWantNo:
      if (o.opposite) {
        o.state = Q::kWantYes;
        o.opposite = false;
        send(yes, opt);
      } else {
        o.state = Q::kNo;
      }
      break;
    case Q::kWantYes:
      o.state = Q::kNo;
      o.opposite = false;
      break;
  }
}

void Telnet::enabled(bool us, std::uint8_t opt) {
  if (us && opt == kMSSP) {
    replies_.append(msspSource()());
    return;
  }
  if (us && opt == kCHARSET) {
    // The server speaks UTF-8 only, so that is all it asks for.
    replies_.append(SubnegotiationBytes(
        kCHARSET,
        std::string(1, static_cast<char>(kCharsetRequest)) + ";UTF-8"));
    return;
  }
  if (!us && opt == kTTYPE && !typesDone_) {
    const char ask[] = {static_cast<char>(kIAC),   static_cast<char>(kSB),
                        static_cast<char>(kTTYPE), static_cast<char>(kSend),
                        static_cast<char>(kIAC),   static_cast<char>(kSE)};
    replies_.append(ask, sizeof ask);
  }
}

// The asking half of the Q method.
void Telnet::request(bool us, std::uint8_t opt, bool on) {
  OptionState& o = us ? us_[opt] : him_[opt];
  const std::uint8_t yes = us ? kWILL : kDO;
  const std::uint8_t no = us ? kWONT : kDONT;
  switch (o.state) {
    case Q::kNo:
      if (on) {
        o.state = Q::kWantYes;
        send(yes, opt);
      }
      break;
    case Q::kYes:
      if (!on) {
        o.state = Q::kWantNo;
        send(no, opt);
      }
      break;
    case Q::kWantNo:
      o.opposite = on;
      break;
    case Q::kWantYes:
      o.opposite = !on;
      break;
  }
}

void Telnet::RequestUs(std::uint8_t opt, bool on) { request(true, opt, on); }

void Telnet::RequestHim(std::uint8_t opt, bool on) { request(false, opt, on); }

void Telnet::subnegotiation() {
  if (sub_.empty() || subOverflow_) return;
  const auto opt = static_cast<std::uint8_t>(sub_[0]);
  const std::string_view body = std::string_view(sub_).substr(1);
  if (opt == kNAWS && him_[kNAWS].state != Q::kNo && body.size() == 4) {
    auto byte = [&](std::size_t i) {
      return static_cast<int>(static_cast<std::uint8_t>(body[i]));
    };
    size_ = ClampSize(byte(0) * 256 + byte(1), byte(2) * 256 + byte(3));
    return;
  }
  if (opt == kGMCP && us_[kGMCP].state == Q::kYes) {
    if (auto m = gmcp::Parse(body)) {
      if (!gmcp_) gmcp_ = std::make_unique<gmcp::Supports>();
      gmcp_->Handle(*m);
    }
    return;
  }
  if (opt == kCHARSET &&
      (us_[kCHARSET].state == Q::kYes || him_[kCHARSET].state == Q::kYes)) {
    charset(body);
    return;
  }
  if (opt == kTTYPE && him_[kTTYPE].state == Q::kYes && !typesDone_ &&
      !body.empty() && static_cast<std::uint8_t>(body[0]) == kIs) {
    std::string name(body.substr(1));
    const bool repeated = !types_.empty() && types_.back() == name;
    if (!repeated) types_.push_back(name);
    typesDone_ =
        repeated || mtts(upper(name)).has_value() || types_.size() >= kMaxTypes;
    if (!typesDone_) enabled(false, kTTYPE);
  }
}

// A REQUEST is agreed to when it names UTF-8 (as "UTF-8" or "UTF8"), in
// the client's own spelling, and refused otherwise; so is a translation
// table. The client's answer to the server's own REQUEST is noted.
void Telnet::charset(std::string_view body) {
  if (body.empty()) return;
  const auto cmd = static_cast<std::uint8_t>(body[0]);
  body.remove_prefix(1);
  auto answer = [&](std::uint8_t verb, std::string_view name) {
    replies_.append(SubnegotiationBytes(
        kCHARSET, std::string(1, static_cast<char>(verb)) + std::string(name)));
  };
  switch (cmd) {
    case kCharsetRequest: {
      constexpr std::string_view kTTable = "[TTABLE]";
      // A request that offers a table names its version in one byte.
      if (body.starts_with(kTTable))
        body.remove_prefix(std::min(body.size(), kTTable.size() + 1));
      if (body.empty()) {
        answer(kCharsetRejected, "");
        return;
      }
      const char sep = body[0];
      body.remove_prefix(1);
      while (!body.empty()) {
        const std::string_view name = body.substr(0, body.find(sep));
        if (isUtf8Name(name)) {
          utf8Agreed_ = true;
          answer(kCharsetAccepted, name);
          return;
        }
        body.remove_prefix(std::min(body.size(), name.size() + 1));
      }
      answer(kCharsetRejected, "");
      return;
    }
    case kCharsetAccepted:
      utf8Agreed_ = isUtf8Name(body);
      return;
    case kCharsetTTableIs:
      answer(kCharsetTTableRejected, "");
      return;
    default:
      return;
  }
}

}  // namespace tarnvel::telnet
