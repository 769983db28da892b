// Telnet on a client's connection: option negotiation, line ends, and the
// window size and terminal type a client reports.
#ifndef TARNVEL_TELNET_TELNET_H_
#define TARNVEL_TELNET_TELNET_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gmcp/gmcp.h"

namespace tarnvel::telnet {

// Command and option bytes of the telnet protocol that the server uses.
namespace tel {
inline constexpr std::uint8_t kIAC = 255;
inline constexpr std::uint8_t kDONT = 254;
inline constexpr std::uint8_t kDO = 253;
inline constexpr std::uint8_t kWONT = 252;
inline constexpr std::uint8_t kWILL = 251;
inline constexpr std::uint8_t kSB = 250;
inline constexpr std::uint8_t kGA = 249;
inline constexpr std::uint8_t kAYT = 246;
inline constexpr std::uint8_t kSE = 240;
inline constexpr std::uint8_t kEOR = 239;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSGA = 3;
inline constexpr std::uint8_t kTimingMark = 6;
inline constexpr std::uint8_t kTTYPE = 24;
inline constexpr std::uint8_t kEOROption = 25;
inline constexpr std::uint8_t kNAWS = 31;
inline constexpr std::uint8_t kCHARSET = 42;
inline constexpr std::uint8_t kMSSP = 70;
inline constexpr std::uint8_t kMCCP2 = 86;
inline constexpr std::uint8_t kGMCP = gmcp::kOption;

// TTYPE subnegotiation commands.
inline constexpr std::uint8_t kIs = 0;
inline constexpr std::uint8_t kSend = 1;

// CHARSET subnegotiation commands.
inline constexpr std::uint8_t kCharsetRequest = 1;
inline constexpr std::uint8_t kCharsetAccepted = 2;
inline constexpr std::uint8_t kCharsetRejected = 3;
inline constexpr std::uint8_t kCharsetTTableIs = 4;
inline constexpr std::uint8_t kCharsetTTableRejected = 5;
}  // namespace tel

// The options of today's MUD clients that the server offers besides the
// basic ones, each switched by a setting (Telnet.GMCP, Telnet.MSSP,
// Telnet.CHARSET, Telnet.MCCP2). An option switched off is neither offered
// nor accepted.
struct OptionSettings {
  bool gmcp = true;
  bool mssp = true;
  bool charset = true;
  bool mccp2 = true;
};

// IAC SB opt body IAC SE, every 255 of the body doubled.
std::string SubnegotiationBytes(std::uint8_t opt, std::string_view body);

// Sets the options of every Telnet made afterwards, and what answers a
// client that agrees to MSSP: the whole subnegotiation, made when asked
// (see MsspFrame), or nothing where mssp is empty. REQUIRES: called before
// any connection is served (start-up), or by a test between Telnets.
void Configure(const OptionSettings& settings,
               std::function<std::string()> mssp = {});

// The state of one side of one option, as RFC 1143 keeps it: a request
// under way remembers whether the opposite was asked for meanwhile, so that
// two requests never cross into a loop and every request is answered once.
enum class Q : std::uint8_t { kNo, kYes, kWantNo, kWantYes };

struct OptionState {
  Q state = Q::kNo;
  bool opposite = false;
};

// The states of one side's options. Only the options ever asked for or
// about are kept, a handful per client, instead of all 256 of them: two
// full tables were 1 KB of every connection.
class OptionTable {
 public:
  // The state of opt; kNo for an option never entered.
  OptionState operator[](std::uint8_t opt) const {
    for (const Entry& e : entries_) {
      if (e.opt == opt) return e.state;
    }
    return {};
  }
  // The state of opt for changing, entered as kNo when new. The reference
  // lasts until an option not yet in the table is next entered.
  OptionState& operator[](std::uint8_t opt) {
    for (Entry& e : entries_) {
      if (e.opt == opt) return e.state;
    }
    return entries_.emplace_back(Entry{opt, {}}).state;
  }

 private:
  struct Entry {
    std::uint8_t opt;
    OptionState state;
  };
  std::vector<Entry> entries_;
};

// A window size reported by the client, already clamped.
struct WindowSize {
  int width;
  int height;
};

// The sizes the screen layout can be drawn in. NAWS values outside are
// clamped; a 0 (the client does not know) gives the default of that side.
inline constexpr int kMinWidth = 20;
inline constexpr int kMaxWidth = 1000;
inline constexpr int kMinHeight = 5;
inline constexpr int kMaxHeight = 500;
WindowSize ClampSize(int width, int height);

// Telnet consumes the client's raw input. Command sequences never reach the
// data: negotiation (WILL/WONT/DO/DONT and an option), subnegotiation (IAC SB
// ... IAC SE, bounded) and the two-byte commands (IP, BRK, EC, EL, AYT, NOP,
// GA, EOR, ...); IAC IAC is one literal 255. Every line end a client may use
// (CR LF, CR NUL, a lone CR, LF) comes out as the same line end, CR LF or LF,
// once. The state lasts between calls, so anything cut across two reads is
// handled as if it had come whole.
//
// Answers to the client and the server's own requests collect in Replies()
// until the owner takes them and writes them to the connection. A client
// that sends no 255 byte and no CR passes through unchanged, and nothing is
// ever queued for it unless the owner asks for it.
class Telnet {
 public:
  Telnet();

  // The options offered at connect: DO NAWS, DO TTYPE, WILL EOR, then
  // WILL GMCP, WILL MSSP, WILL CHARSET and WILL MCCP2 where their settings
  // are on.
  // Returns their bytes (they are not queued in Replies).
  std::string Offers();

  // Appends the data bytes of in to out.
  void Feed(std::string_view in, std::string& out);

  // True while a command sequence has started but not yet ended.
  bool InSequence() const { return state_ != State::kData; }

  // Bytes to send to the client, in order; emptied by taking them.
  std::string TakeReplies();
  bool HasReplies() const { return !replies_.empty(); }
  // Whether there are replies, a window size or an AYT for the owner to
  // take.
  bool HasNews() const {
    return !replies_.empty() || size_.has_value() || aytOwed_;
  }

  // Once set, an AYT is no longer answered in Replies but left for the
  // owner (TakeAreYouThere), who draws the answer where its output goes: in
  // a screen layout the cursor waits in the input region.
  void AnswerAreYouThereApart(bool apart) { aytApart_ = apart; }
  // Whether an AYT left for the owner arrived since the previous call.
  bool TakeAreYouThere() { return std::exchange(aytOwed_, false); }

  // Asks to turn the server's own option opt on (WILL) or off (WONT). Does
  // nothing where the option already is, or is on its way to, that state.
  void RequestUs(std::uint8_t opt, bool on);
  // Asks the client to turn its option opt on (DO) or off (DONT), likewise.
  void RequestHim(std::uint8_t opt, bool on);

  // Whether an option is in effect: on the server's side (the client agreed
  // to the server's WILL) or on the client's side (the client's WILL).
  bool Us(std::uint8_t opt) const { return us_[opt].state == Q::kYes; }
  bool Him(std::uint8_t opt) const { return him_[opt].state == Q::kYes; }
  OptionState UsState(std::uint8_t opt) const { return us_[opt]; }
  OptionState HimState(std::uint8_t opt) const { return him_[opt]; }

  // True once the client has sent any telnet command: it speaks telnet, and
  // may be sent further requests.
  bool Negotiating() const { return negotiating_; }

  // The last window size reported since the previous call, if any.
  std::optional<WindowSize> TakeSize();

  // The terminal types the client named, in order; the cycle asks again
  // until a name repeats, an MTTS value arrives, or kMaxTypes were named.
  const std::vector<std::string>& TerminalTypes() const { return types_; }
  // True while terminal types may still arrive: the offer is unanswered or
  // the client agreed and the cycle is still going.
  bool TypesPending() const;
  static constexpr std::size_t kMaxTypes = 4;

  // Whether a GMCP message called name goes to the client: it agreed to
  // GMCP and asked for the package (Core.Supports).
  bool SendsGmcp(std::string_view name) const {
    return Us(tel::kGMCP) && gmcp_ && gmcp_->Covers(name);
  }
  // What the client said of itself and asked for over GMCP.
  const gmcp::Supports& Gmcp() const;

  // Whether the client has agreed that the connection carries UTF-8.
  bool Utf8Agreed() const { return utf8Agreed_; }

  // The longest subnegotiation kept; the rest of a longer one is dropped.
  // GMCP messages, JSON from the client, may be longer.
  static constexpr std::size_t kMaxSub = 64;
  static constexpr std::size_t kMaxGmcpSub = 4096;
  // What an AYT is answered with.
  static constexpr std::string_view kAreYouThere = "\r\n[Yes]\r\n";

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubCommand };

  void data(std::uint8_t b, std::string& out);
  void command(std::uint8_t b);
  void negotiate(std::uint8_t verb, std::uint8_t opt);
  void received(bool us, bool on, std::uint8_t opt);
  bool accepts(bool us, std::uint8_t opt) const;
  void enabled(bool us, std::uint8_t opt);
  void subnegotiation();
  void charset(std::string_view body);
  std::size_t subLimit() const;
  void send(std::uint8_t verb, std::uint8_t opt);
  void request(bool us, std::uint8_t opt, bool on);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  // A CR ended a line; a LF or NUL right after it belongs to that line end.
  bool afterCR_ = false;
  std::string sub_;
  bool subOverflow_ = false;
  OptionTable us_;
  OptionTable him_;
  bool negotiating_ = false;
  std::string replies_;
  std::optional<WindowSize> size_;
  bool aytApart_ = false;
  bool aytOwed_ = false;
  std::vector<std::string> types_;
  bool typesDone_ = false;
  OptionSettings settings_;
  // Made by the first GMCP message: most clients never send one.
  std::unique_ptr<gmcp::Supports> gmcp_;
  bool utf8Agreed_ = false;
};

// Where a terminal type answer marks a client that cannot draw the screen
// layout: an MTTS value without the VT100 bit (2) or with the screen-reader
// bit (64), or a client name known to lack cursor addressing.
bool WantsPlain(const std::vector<std::string>& types);

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_TELNET_H_
