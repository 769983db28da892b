/*
 * Checks the telnet layer by feeding raw client bytes to a Telnet and comparing three things: the
 * data that comes through, the reply bytes queued for the client, and the option state on either
 * side. Small builders make the byte strings, and Hex turns both sides of a comparison into
 * readable text. Most tests are tables of cases run on a fresh Telnet, so a case leaves no state
 * to the next one. Settings are the exception: they are shared by the whole process, so
 * WithSettings must stand before the Telnet that is to see them. RunSteps carries the negotiation
 * tests: it feeds a step, then takes the replies before the next one.
 */
#include "telnet/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnvel::telnet {
namespace {

using namespace tel;

// Builds a string from byte values, zero and values above 127 included. A plain literal turned
// into a std::string would stop at its first NUL, so sequences holding one come through here.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Makes bytes readable in a failure message: 32 to 126 stay as they are, and the rest become their
// decimal value in angle brackets. The bytes 'a', 255, 'b' give "a<255>b".
std::string Hex(std::string_view s) {
  std::string out;
  // The loop variable is unsigned so that bytes above 127 print as 128 to 255; where char is
  // signed, 255 would print as -1.
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "<" + std::to_string(c) + ">";
    }
  }
  return out;
}

// Feeds each piece in turn and returns the data.
std::string Filter(Telnet& t, const std::vector<std::string>& pieces) {
  std::string out;
  // One Telnet and one output string serve all the pieces, so a command cut between two pieces
  // must be finished from state the Telnet kept. The split cases below rest on this.
  for (const auto& p : pieces) t.Feed(p, out);
  return out;
}

// Every option keeps a state of its own, however many a client touches,
// and one never entered reads as off.
TEST(OptionTable, KeepsEveryOptionApart) {
  OptionTable table;
  // Reading goes through a const reference, so it can use only the table's const access, which
  // cannot be the one that hands out a writable entry.
  const OptionTable& reading = table;
  EXPECT_EQ(Q::kNo, reading[kGMCP].state);
  // Options are first touched from 255 down and read back from 0 up, so a table that depended on
  // the order of entry would show it. The counter is an int because an eight-bit one would wrap
  // and stay at or above 0 for ever.
  for (int opt = 255; opt >= 0; --opt) {
    OptionState& o = table[static_cast<std::uint8_t>(opt)];
    // The two remainders repeat together only after 12 options, so neighbours differ: 255 gets
    // state 3 with opposite set, 254 gets state 2 without it. A value landing in the wrong entry
    // is then likely to be noticed.
    o.state = static_cast<Q>(opt % 4);
    o.opposite = opt % 3 == 0;
  }
  for (int opt = 0; opt < 256; ++opt) {
    const OptionState o = reading[static_cast<std::uint8_t>(opt)];
    EXPECT_EQ(static_cast<Q>(opt % 4), o.state) << opt;
    EXPECT_EQ(opt % 3 == 0, o.opposite) << opt;
  }
}

// Starts from a new Telnet that has offered nothing, and looks at the data alone: replies queued
// on the way go away with the Telnet.
std::string Filter(const std::vector<std::string>& pieces) {
  Telnet t;
  return Filter(t, pieces);
}

// Telnet commands must vanish from the data without taking a neighbouring byte along or leaving
// one behind. The printable cases matter most: in IAC DO 'N' the letter is the option byte, so
// "Nlook" must come out as "look", and text inside a subnegotiation stays hidden until IAC SE.
TEST(Telnet, ConsumesCommandSequences) {
  struct Case {
    std::string name;
    std::vector<std::string> in;
    std::string want;
  };
  // IAC is kept as a string of its own because a hex escape takes in every hex digit after it:
  // "\xffb" would be read as one oversized escape, not as 255 and 'b'. The expected values split
  // their literals for the same reason.
  const std::string kI = "\xff";
  std::vector<Case> cases = {
      {"plain text", {"look\n"}, "look\n"},
      {"will option", {kI + "\xfb\x18" + "look\n"}, "look\n"},
      {"do option whose byte is printable",
       {kI + "\xfd" + "Nlook\n"},
       "look\n"},
      {"dont and wont",
       {"a" + kI + "\xfe\x01" + "b" + kI + "\xfc\x03" + "c"},
       "abc"},
      {"interrupt process", {"a" + kI + "\xf4" + "b"}, "ab"},
      {"break, erase character, erase line, no-op",
       {"a" + kI + "\xf3" + kI + "\xf7" + kI + "\xf8" + kI + "\xf1" + "b"},
       "ab"},
      {"go-ahead and end of record from the client",
       {"a" + kI + "\xf9" + kI + "\xef" + "b"},
       "ab"},
      {"subnegotiation with printable data",
       {kI + "\xfa\x18" + B({0}) + "XTERM" + kI + "\xf0" + "n\n"},
       "n\n"},
      {"escaped IAC inside subnegotiation",
       {kI + "\xfa\x1f" + kI + kI + "ZZ" + kI + "\xf0" + "y"},
       "y"},
      {"IAC other than SE inside subnegotiation stays inside",
       {kI + "\xfa\x18" + "ab" + kI + "\xf1" + "cd" + kI + "\xf0" + "y"},
       "y"},
      {"over-long subnegotiation is consumed whole",
       {kI + "\xfa\x18" + std::string(500, 'x') + kI + "\xf0" + "ok"},
       "ok"},
      {"IAC IAC is a literal 255",
       {"a" + kI + kI + "b"},
       "a\xff"
       "b"},
      {"split after IAC",
       {"a" + kI,
        "\xfb\x18"
        "b"},
       "ab"},
      {"split after verb", {"a" + kI + "\xfd", "Nb"}, "ab"},
      {"split inside subnegotiation",
       {kI + "\xfa\x18" + "XT", "ERM" + kI, "\xf0" + std::string("z")},
       "z"},
      {"split between IAC of IAC IAC",
       {"a" + kI, kI + "b"},
       "a\xff"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(c.want), Hex(Filter(c.in))) << c.name;
  }
}

// A CR yields CR LF at once, without waiting for the next byte, which is why "b\r" at the end of
// input already gives a whole line. An LF or NUL that follows is then swallowed as part of the
// same line end, even in a later piece or after a negotiation in between. A second CR starts a new
// line end, so "a\r\rb" holds two.
TEST(Telnet, EveryLineEndEndsALineOnce) {
  struct Case {
    std::string name;
    std::vector<std::string> in;
    std::string want;
  };
  std::vector<Case> cases = {
      {"LF", {"a\nb\n"}, "a\nb\n"},
      {"CR LF", {"a\r\nb\r\n"}, "a\r\nb\r\n"},
      {"CR NUL", {B({'a', '\r', 0, 'b', '\r', 0})}, "a\r\nb\r\n"},
      {"lone CR followed by text", {"a\rb\r"}, "a\r\nb\r\n"},
      {"CR LF split after CR", {"a\r", "\nb"}, "a\r\nb"},
      {"CR NUL split after CR", {"a\r", B({0}) + "b"}, "a\r\nb"},
      {"CR CR is two lines", {"a\r\rb"}, "a\r\n\r\nb"},
      {"LF CR LF is two lines", {"a\n\r\nb"}, "a\n\r\nb"},
      {"CR then a negotiation then LF",
       {"a\r" + B({kIAC, kWILL, kNAWS}) + "\nb"},
       "a\r\nb"},
      {"NUL not after CR passes", {B({'a', 0, 'b'})}, B({'a', 0, 'b'})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(c.want), Hex(Filter(c.in))) << c.name;
  }
}

// Sets the option settings (and an MSSP answer) for the Telnets made while
// it lives, and the built-in ones again when it goes.
class WithSettings {
 public:
  // An empty answer is passed on as an empty function, not as a function returning an empty
  // string; this is how a test says that there is no MSSP answer to give.
  explicit WithSettings(OptionSettings settings, std::string mssp = "") {
    Configure(
        settings, mssp.empty() ? std::function<std::string()>()
                               : [mssp] { return mssp; });
  }
  // Goes back to the built-in settings, not to those in force before, so two of these must not be
  // nested: the end of the inner one would also undo the outer one.
  ~WithSettings() { Configure(OptionSettings{}); }
};

// A marker rather than a real subnegotiation. The cases expect it in the replies byte for byte,
// which shows that the configured answer is sent as the function returned it.
const std::string kMsspAnswer = "<mssp>";

TEST(Telnet, OffersTheOptionsTheirSettingsSwitchOn) {
  // These three offers go out whatever the settings say. The optional ones follow in a fixed
  // order, which the comparison below checks along with their presence.
  const std::string basic =
      B({kIAC, kDO, kNAWS, kIAC, kDO, kTTYPE, kIAC, kWILL, kEOROption});
  const std::string gmcp = B({kIAC, kWILL, kGMCP});
  const std::string mssp = B({kIAC, kWILL, kMSSP});
  const std::string charset = B({kIAC, kWILL, kCHARSET});
  const std::string mccp2 = B({kIAC, kWILL, kMCCP2});
  struct Case {
    std::string name;
    OptionSettings settings;
    std::string msspAnswer;
    std::string want;
  };
  // Braces without a value mean the built-in settings, under which all four options are on; a case
  // that names one field switches off that option and leaves the others alone.
  const std::vector<Case> cases = {
      {"all on", {}, kMsspAnswer, basic + gmcp + mssp + charset + mccp2},
      {"MSSP without an answer is not offered",
       {},
       "",
       basic + gmcp + charset + mccp2},
      {"GMCP off",
       {.gmcp = false},
       kMsspAnswer,
       basic + mssp + charset + mccp2},
      {"MSSP off",
       {.mssp = false},
       kMsspAnswer,
       basic + gmcp + charset + mccp2},
      {"CHARSET off",
       {.charset = false},
       kMsspAnswer,
       basic + gmcp + mssp + mccp2},
      {"MCCP2 off",
       {.mccp2 = false},
       kMsspAnswer,
       basic + gmcp + mssp + charset},
      {"all off", {false, false, false, false}, kMsspAnswer, basic},
  };
  for (const auto& c : cases) {
    // Must come before the Telnet, which takes up the settings in force when it is made.
    WithSettings with(c.settings, c.msspAnswer);
    Telnet t;
    EXPECT_EQ(Hex(c.want), Hex(t.Offers())) << c.name;
    // Offers returns its bytes to the caller and does not queue them as well; if it did, the
    // client would be sent the offers twice.
    EXPECT_FALSE(t.HasReplies()) << c.name;
    // Having sent offers does not count as negotiating: that takes a command from the client.
    // Until then it may be a plain terminal that knows no telnet.
    EXPECT_FALSE(t.Negotiating()) << c.name;
    // The side depends on the verb: DO NAWS asks something of the client, so its state is under
    // HimState, while WILL EOR promises something of the server and is under UsState. Both wait
    // for an answer.
    EXPECT_EQ(Q::kWantYes, t.HimState(kNAWS).state) << c.name;
    EXPECT_EQ(Q::kWantYes, t.UsState(kEOROption).state) << c.name;
    EXPECT_TRUE(t.TypesPending()) << c.name;
  }
}

// One step of a negotiation: what the client sends, what the server must
// answer, and the option's state on each side afterwards.
struct Step {
  std::string in;
  std::string reply;
};

// Runs the steps in order on one Telnet, so a later step sees the state left by the earlier ones.
// TakeReplies empties the queue, and so a reply is charged to the step that caused it; replies
// left over from before the first step would count against that step. The option's final state is
// for the caller to check.
void RunSteps(Telnet& t, const std::string& name,
              const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::string data;
    t.Feed(steps[i].in, data);
    // Negotiation must not leak into what the player is taken to have typed, so the steps may hold
    // commands only and no text.
    EXPECT_EQ("", Hex(data)) << name << " step " << i;
    EXPECT_EQ(Hex(steps[i].reply), Hex(t.TakeReplies()))
        << name << " step " << i;
  }
}

TEST(Telnet, AnswersEachRequestOnce) {
  struct Case {
    std::string name;
    // Tells an answer from a request. After the offers, WILL NAWS answers the server's DO and gets
    // no reply; without them the same bytes are a request and get DO NAWS back.
    bool offer;
    std::vector<Step> steps;
    std::uint8_t opt;
    // Chooses the side whose state is compared: true for what the server does (DO and DONT from
    // the client), false for what the client does (WILL and WONT).
    bool us;
    Q want;
  };
  // The common rule is that a reply is sent for a change or a refusal, never for a confirmation,
  // or two sides could answer each other without end. A refused option stays at kNo, so a repeated
  // WILL 99 is a new request and gets a new DONT, whereas WONT 99 asks for what is already so and
  // gets nothing.
  std::vector<Case> cases = {
      {"client agrees to NAWS offer: no answer to the answer",
       true,
       {{B({kIAC, kWILL, kNAWS}), ""}},
       kNAWS,
       false,
       Q::kYes},
      {"client refuses NAWS offer",
       true,
       {{B({kIAC, kWONT, kNAWS}), ""}},
       kNAWS,
       false,
       Q::kNo},
      {"repeated WILL NAWS after agreement is not answered",
       true,
       {{B({kIAC, kWILL, kNAWS}), ""}, {B({kIAC, kWILL, kNAWS}), ""}},
       kNAWS,
       false,
       Q::kYes},
      {"client agrees to EOR offer",
       true,
       {{B({kIAC, kDO, kEOROption}), ""}},
       kEOROption,
       true,
       Q::kYes},
      {"client refuses EOR offer",
       true,
       {{B({kIAC, kDONT, kEOROption}), ""}},
       kEOROption,
       true,
       Q::kNo},
      {"unasked WILL NAWS is accepted once",
       false,
       {{B({kIAC, kWILL, kNAWS}), B({kIAC, kDO, kNAWS})},
        {B({kIAC, kWILL, kNAWS}), ""}},
       kNAWS,
       false,
       Q::kYes},
      {"client turning NAWS off is acknowledged",
       true,
       {{B({kIAC, kWILL, kNAWS}), ""},
        {B({kIAC, kWONT, kNAWS}), B({kIAC, kDONT, kNAWS})}},
       kNAWS,
       false,
       Q::kNo},
      {"unknown option the client will do is refused each time",
       false,
       {{B({kIAC, kWILL, 99}), B({kIAC, kDONT, 99})},
        {B({kIAC, kWILL, 99}), B({kIAC, kDONT, 99})}},
       99,
       false,
       Q::kNo},
      {"unknown option the server should do is refused",
       false,
       {{B({kIAC, kDO, 99}), B({kIAC, kWONT, 99})}},
       99,
       true,
       Q::kNo},
      {"WONT for an option that is off is not answered",
       false,
       {{B({kIAC, kWONT, 99}), ""}, {B({kIAC, kDONT, 99}), ""}},
       99,
       true,
       Q::kNo},
      {"timing mark is answered every time, output resumes",
       false,
       {{B({kIAC, 244, kIAC, kDO, kTimingMark}), B({kIAC, kWONT, kTimingMark})},
        {B({kIAC, kDO, kTimingMark}), B({kIAC, kWONT, kTimingMark})}},
       kTimingMark,
       true,
       Q::kNo},
      {"unasked DO ECHO is refused: the server echoes no passwords",
       false,
       {{B({kIAC, kDO, kEcho}), B({kIAC, kWONT, kEcho})}},
       kEcho,
       true,
       Q::kNo},
      {"DO SUPPRESS-GO-AHEAD is agreed",
       false,
       {{B({kIAC, kDO, kSGA}), B({kIAC, kWILL, kSGA})}},
       kSGA,
       true,
       Q::kYes},
      {"binary input is agreed",
       false,
       {{B({kIAC, kWILL, kBinary}), B({kIAC, kDO, kBinary})}},
       kBinary,
       false,
       Q::kYes},
      {"client WILL ECHO is refused",
       false,
       {{B({kIAC, kWILL, kEcho}), B({kIAC, kDONT, kEcho})}},
       kEcho,
       false,
       Q::kNo},
      {"are you there gets a short reply",
       false,
       {{B({kIAC, kAYT}), std::string(Telnet::kAreYouThere)}},
       kEcho,
       true,
       Q::kNo},
  };
  for (const auto& c : cases) {
    Telnet t;
    // The offer bytes are dropped here; the call is made for the state it leaves, with the offered
    // options waiting for an answer.
    if (c.offer) t.Offers();
    RunSteps(t, c.name, c.steps);
    const OptionState s = c.us ? t.UsState(c.opt) : t.HimState(c.opt);
    EXPECT_EQ(c.want, s.state) << c.name;
    // Any of these commands marks the client as one that speaks telnet, even when no option
    // changes: the AYT case and the unanswered WONT have to set it too.
    EXPECT_TRUE(t.Negotiating()) << c.name;
  }
}

TEST(Telnet, NegotiatesTheMudClientOptions) {
  // The first byte after the request code is the separator for the names that follow, here a
  // semicolon, so the list holds the single name UTF-8.
  const std::string charsetRequest =
      B({kIAC, kSB, kCHARSET, kCharsetRequest}) + ";UTF-8" + B({kIAC, kSE});
  struct Case {
    std::string name;
    OptionSettings settings;
    bool offer;
    std::vector<Step> steps;
    std::uint8_t opt;
    Q want;
  };
  const OptionSettings on;
  // Agreement to MSSP or CHARSET has a payload that follows the moment the option turns on,
  // whether through the server's offer or the client's own request; unoffered, the WILL must come
  // ahead of it. A repeated DO changes nothing and sends no second payload. Turning MSSP off and
  // on again is a new agreement, so its answer goes out once more.
  const std::vector<Case> cases = {
      {"GMCP agreed: nothing more until the client speaks",
       on,
       true,
       {{B({kIAC, kDO, kGMCP}), ""}},
       kGMCP,
       Q::kYes},
      {"GMCP refused",
       on,
       true,
       {{B({kIAC, kDONT, kGMCP}), ""}},
       kGMCP,
       Q::kNo},
      {"GMCP asked for twice is answered once",
       on,
       true,
       {{B({kIAC, kDO, kGMCP}), ""}, {B({kIAC, kDO, kGMCP}), ""}},
       kGMCP,
       Q::kYes},
      {"GMCP asked for unoffered is agreed",
       on,
       false,
       {{B({kIAC, kDO, kGMCP}), B({kIAC, kWILL, kGMCP})}},
       kGMCP,
       Q::kYes},
      {"GMCP asked for twice unoffered is agreed once",
       on,
       false,
       {{B({kIAC, kDO, kGMCP}), B({kIAC, kWILL, kGMCP})},
        {B({kIAC, kDO, kGMCP}), ""}},
       kGMCP,
       Q::kYes},
      {"GMCP off by its setting is refused",
       {.gmcp = false},
       true,
       {{B({kIAC, kDO, kGMCP}), B({kIAC, kWONT, kGMCP})}},
       kGMCP,
       Q::kNo},
      {"GMCP off by its setting is refused each time it is asked for",
       {.gmcp = false},
       true,
       {{B({kIAC, kDO, kGMCP}), B({kIAC, kWONT, kGMCP})},
        {B({kIAC, kDO, kGMCP}), B({kIAC, kWONT, kGMCP})}},
       kGMCP,
       Q::kNo},
      {"GMCP turned off by the client is acknowledged, and on again agreed",
       on,
       true,
       {{B({kIAC, kDO, kGMCP}), ""},
        {B({kIAC, kDONT, kGMCP}), B({kIAC, kWONT, kGMCP})},
        {B({kIAC, kDO, kGMCP}), B({kIAC, kWILL, kGMCP})}},
       kGMCP,
       Q::kYes},
      {"MSSP agreed: the variables follow at once",
       on,
       true,
       {{B({kIAC, kDO, kMSSP}), kMsspAnswer}},
       kMSSP,
       Q::kYes},
      {"MSSP refused",
       on,
       true,
       {{B({kIAC, kDONT, kMSSP}), ""}},
       kMSSP,
       Q::kNo},
      {"MSSP asked for twice is answered once",
       on,
       true,
       {{B({kIAC, kDO, kMSSP}), kMsspAnswer}, {B({kIAC, kDO, kMSSP}), ""}},
       kMSSP,
       Q::kYes},
      {"MSSP asked for twice unoffered is agreed and answered once",
       on,
       false,
       {{B({kIAC, kDO, kMSSP}), B({kIAC, kWILL, kMSSP}) + kMsspAnswer},
        {B({kIAC, kDO, kMSSP}), ""}},
       kMSSP,
       Q::kYes},
      {"MSSP off by its setting is refused",
       {.mssp = false},
       true,
       {{B({kIAC, kDO, kMSSP}), B({kIAC, kWONT, kMSSP})}},
       kMSSP,
       Q::kNo},
      {"MSSP off by its setting is refused each time it is asked for",
       {.mssp = false},
       true,
       {{B({kIAC, kDO, kMSSP}), B({kIAC, kWONT, kMSSP})},
        {B({kIAC, kDO, kMSSP}), B({kIAC, kWONT, kMSSP})}},
       kMSSP,
       Q::kNo},
      {"MSSP asked for again after the client turned it off is answered "
       "again",
       on,
       true,
       {{B({kIAC, kDO, kMSSP}), kMsspAnswer},
        {B({kIAC, kDONT, kMSSP}), B({kIAC, kWONT, kMSSP})},
        {B({kIAC, kDO, kMSSP}), B({kIAC, kWILL, kMSSP}) + kMsspAnswer}},
       kMSSP,
       Q::kYes},
      {"CHARSET agreed: the server asks for UTF-8",
       on,
       true,
       {{B({kIAC, kDO, kCHARSET}), charsetRequest}},
       kCHARSET,
       Q::kYes},
      {"CHARSET refused",
       on,
       true,
       {{B({kIAC, kDONT, kCHARSET}), ""}},
       kCHARSET,
       Q::kNo},
      {"CHARSET asked for twice is answered once",
       on,
       true,
       {{B({kIAC, kDO, kCHARSET}), charsetRequest},
        {B({kIAC, kDO, kCHARSET}), ""}},
       kCHARSET,
       Q::kYes},
      {"CHARSET off by its setting is refused",
       {.charset = false},
       true,
       {{B({kIAC, kDO, kCHARSET}), B({kIAC, kWONT, kCHARSET})}},
       kCHARSET,
       Q::kNo},
      // The stream itself is the terminal's: telnet only keeps the state.
      {"MCCP2 agreed",
       on,
       true,
       {{B({kIAC, kDO, kMCCP2}), ""}},
       kMCCP2,
       Q::kYes},
      {"MCCP2 refused",
       on,
       true,
       {{B({kIAC, kDONT, kMCCP2}), ""}},
       kMCCP2,
       Q::kNo},
      {"MCCP2 asked for twice is answered once",
       on,
       true,
       {{B({kIAC, kDO, kMCCP2}), ""}, {B({kIAC, kDO, kMCCP2}), ""}},
       kMCCP2,
       Q::kYes},
      {"MCCP2 turned off after agreeing is answered",
       on,
       true,
       {{B({kIAC, kDO, kMCCP2}), ""},
        {B({kIAC, kDONT, kMCCP2}), B({kIAC, kWONT, kMCCP2})}},
       kMCCP2,
       Q::kNo},
      {"MCCP2 off by its setting is refused",
       {.mccp2 = false},
       true,
       {{B({kIAC, kDO, kMCCP2}), B({kIAC, kWONT, kMCCP2})}},
       kMCCP2,
       Q::kNo},
  };
  for (const auto& c : cases) {
    WithSettings with(c.settings, kMsspAnswer);
    Telnet t;
    if (c.offer) t.Offers();
    RunSteps(t, c.name, c.steps);
    EXPECT_EQ(c.want, t.UsState(c.opt).state) << c.name;
  }
  {
    // A setting that is off closes the option in both directions: the client may not have the
    // server do CHARSET, as the table shows, nor do it itself.
    WithSettings with({.charset = false});
    Telnet t;
    RunSteps(t, "client WILL CHARSET off by its setting",
             {{B({kIAC, kWILL, kCHARSET}), B({kIAC, kDONT, kCHARSET})}});
  }
  // The server's options are its own: a client offering to do them is
  // refused, on or off.
  for (std::uint8_t opt : {kGMCP, kMSSP}) {
    WithSettings with(on, kMsspAnswer);
    Telnet t;
    t.Offers();
    RunSteps(t, "client WILL " + std::to_string(opt),
             {{B({kIAC, kWILL, opt}), B({kIAC, kDONT, opt})}});
    // The server's own offer of the same option is still waiting at this point, so this also shows
    // that refusing the client's side is kept apart from the server's side.
    EXPECT_EQ(Q::kNo, t.HimState(opt).state);
  }
}

// Wraps the text as it stands, without doubling bytes of 255, so the text must hold none. ASCII
// and UTF-8 text meets that.
std::string Gmcp(std::string_view text) {
  return B({kIAC, kSB, kGMCP}) + std::string(text) + B({kIAC, kSE});
}

TEST(Telnet, FollowsTheGmcpPackagesTheClientAsksFor) {
  WithSettings with({});
  Telnet t;
  t.Offers();
  // Before the client agrees, its GMCP messages count for nothing.
  RunSteps(t, "early", {{Gmcp(R"(Core.Supports.Set ["Char 1"])"), ""}});
  // The early message named Char, so this would be true if the list had been stored before the
  // client agreed.
  EXPECT_FALSE(t.SendsGmcp("Char.Vitals"));
  // Longer than any other subnegotiation kept, as clients' lists are.
  const std::string set =
      R"(Core.Supports.Set ["Char 1", "Room 1", "Comm.Channel 1", )"
      R"("IRE.Rift 1", "IRE.Composer 1", "External.Discord 1", "Client.Media 1"])";
  // Guards the test itself: if the general limit grew past this list, the case would still pass
  // but no longer show that GMCP messages may be longer than other subnegotiations.
  ASSERT_GT(set.size(), Telnet::kMaxSub);
  RunSteps(t, "agreed",
           {{B({kIAC, kDO, kGMCP}), ""},
            {Gmcp(R"(Core.Hello {"client":"Mudlet","version":"4.17.2"})"), ""},
            {Gmcp(set), ""}});
  EXPECT_EQ("Mudlet", t.Gmcp().Client());
  EXPECT_TRUE(t.SendsGmcp("Char.Vitals"));
  EXPECT_TRUE(t.SendsGmcp("Room.Info"));
  // The client asked for Comm.Channel, and a message below that name is covered by it. The number
  // after the package name in the client's list takes no part in the match.
  EXPECT_TRUE(t.SendsGmcp("Comm.Channel.Text"));
  // Remove names its package without a number and still hits "Room 1". The unfinished Add must
  // leave the list as it was, which the check on Char.Vitals afterwards confirms.
  RunSteps(t, "remove",
           {{Gmcp(R"(Core.Supports.Remove ["Room"])"), ""},
            {Gmcp("Core.Supports.Add [broken"), ""}});
  EXPECT_FALSE(t.SendsGmcp("Room.Info"));
  EXPECT_TRUE(t.SendsGmcp("Char.Vitals"));
  // Turned off again: nothing more goes out.
  RunSteps(t, "off", {{B({kIAC, kDONT, kGMCP}), B({kIAC, kWONT, kGMCP})}});
  EXPECT_FALSE(t.SendsGmcp("Char.Vitals"));
}

TEST(Telnet, AgreesOnUtf8AndRefusesEveryOtherCharset) {
  // Builds a CHARSET subnegotiation from a few leading code bytes and text; both the client's
  // messages and the expected replies are made with it.
  auto sub = [](std::initializer_list<int> head, std::string_view rest) {
    return B({kIAC, kSB, kCHARSET}) + B(head) + std::string(rest) +
           B({kIAC, kSE});
  };
  const std::string rejected = sub({kCharsetRejected}, "");
  struct Case {
    std::string name;
    std::string in;
    std::string reply;
    bool utf8;
  };
  // In " ISO-8859-1 utf8 CP437" the leading space is the separator, so three names are tried; utf8
  // matches despite its case and missing hyphen, and the reply repeats it as the client wrote it.
  // A translation table offer puts "[TTABLE]" and one more byte ahead of the separator, and these
  // must be skipped before the names are read.
  const std::vector<Case> cases = {
      {"UTF-8 alone", sub({kCharsetRequest}, ";UTF-8"),
       sub({kCharsetAccepted}, "UTF-8"), true},
      {"UTF-8 among others, in the client's spelling",
       sub({kCharsetRequest}, " ISO-8859-1 utf8 CP437"),
       sub({kCharsetAccepted}, "utf8"), true},
      {"only others", sub({kCharsetRequest}, ";ISO-8859-1;CP437"), rejected,
       false},
      {"a translation table on offer",
       sub({kCharsetRequest}, "[TTABLE]\x01;UTF-8"),
       sub({kCharsetAccepted}, "UTF-8"), true},
      {"nothing named", sub({kCharsetRequest}, ""), rejected, false},
      {"a table sent is refused", sub({kCharsetTTableIs}, "\x01;x"),
       sub({kCharsetTTableRejected}, ""), false},
      {"the client accepts the server's UTF-8",
       sub({kCharsetAccepted}, "UTF-8"), "", true},
      {"the client refuses the server's UTF-8", sub({kCharsetRejected}, ""), "",
       false},
  };
  for (const auto& c : cases) {
    WithSettings with({});
    Telnet t;
    t.Offers();
    // Agreeing makes the server send its own request, which is taken here so that the next call
    // sees the reply to the case alone. The client's request therefore arrives while the server's
    // is still unanswered, and has to be handled all the same.
    RunSteps(t, c.name,
             {{B({kIAC, kDO, kCHARSET}), sub({kCharsetRequest}, ";UTF-8")}});
    RunSteps(t, c.name, {{c.in, c.reply}});
    EXPECT_EQ(c.utf8, t.Utf8Agreed()) << c.name;
  }
  // Before either side agreed to CHARSET a request goes unanswered.
  WithSettings with({});
  Telnet t;
  // With neither an offer nor a DO before it the option is off on both sides, so even a request
  // for UTF-8 gets no reply, not so much as a rejection.
  RunSteps(t, "unagreed", {{sub({kCharsetRequest}, ";UTF-8"), ""}});
  EXPECT_FALSE(t.Utf8Agreed());
}

TEST(Telnet, CrossingEchoRequestsNeverLoop) {
  // The server asks for ECHO on and, before the client answers, off again;
  // the client's DO then gets exactly one WONT, and its DONT nothing.
  Telnet t;
  t.RequestUs(kEcho, true);
  EXPECT_EQ(Hex(B({kIAC, kWILL, kEcho})), Hex(t.TakeReplies()));
  // The WILL is still unanswered, so nothing may be sent now: the wish to turn back is only noted
  // in the opposite flag, and the client's answer sets it going.
  t.RequestUs(kEcho, false);
  EXPECT_EQ("", Hex(t.TakeReplies()));
  EXPECT_TRUE(t.UsState(kEcho).opposite);
  RunSteps(t, "crossing",
           {{B({kIAC, kDO, kEcho}), B({kIAC, kWONT, kEcho})},
            {B({kIAC, kDONT, kEcho}), ""}});
  EXPECT_EQ(Q::kNo, t.UsState(kEcho).state);

  // On and off in turn, each answered: one WILL, one WONT, nothing more.
  t.RequestUs(kEcho, true);
  EXPECT_EQ(Hex(B({kIAC, kWILL, kEcho})), Hex(t.TakeReplies()));
  RunSteps(t, "on", {{B({kIAC, kDO, kEcho}), ""}});
  EXPECT_TRUE(t.Us(kEcho));
  // The option is on already, so asking again must stay silent; a second WILL would invite another
  // answer.
  t.RequestUs(kEcho, true);
  EXPECT_EQ("", Hex(t.TakeReplies()));
  t.RequestUs(kEcho, false);
  EXPECT_EQ(Hex(B({kIAC, kWONT, kEcho})), Hex(t.TakeReplies()));
  // Off and back on before the DONT: the DONT leads to one new WILL.
  t.RequestUs(kEcho, true);
  RunSteps(t, "off-on",
           {{B({kIAC, kDONT, kEcho}), B({kIAC, kWILL, kEcho})},
            {B({kIAC, kDO, kEcho}), ""}});
  EXPECT_TRUE(t.Us(kEcho));
}

TEST(Telnet, RefusedRequestIsNotRepeated) {
  Telnet t;
  t.RequestUs(kEcho, true);
  // Takes the WILL out of the queue, since the step below expects no reply at all.
  t.TakeReplies();
  RunSteps(t, "refused", {{B({kIAC, kDONT, kEcho}), ""}});
  EXPECT_EQ(Q::kNo, t.UsState(kEcho).state);
  // The refusal has already turned the option off, so asking for off has nothing to tell the
  // client.
  t.RequestUs(kEcho, false);
  EXPECT_EQ("", Hex(t.TakeReplies()));
}

// Builds a window size report: width, then height, two bytes each with the high byte first. Both
// must lie between 0 and 65535, as the high byte is not masked.
std::string Naws(int w, int h) {
  auto escape = [](int b) {
    std::string s(1, static_cast<char>(b));
    // A data byte of 255 has to be doubled, or it would read as the start of a command. A width of
    // 255 is thus sent as 0, 255, 255.
    if (b == 255) s += s;
    return s;
  };
  return B({kIAC, kSB, kNAWS}) + escape(w >> 8) + escape(w & 255) +
         escape(h >> 8) + escape(h & 255) + B({kIAC, kSE});
}

TEST(Telnet, ReadsWindowSizes) {
  struct Case {
    std::string name;
    std::vector<std::string> in;
    std::optional<std::pair<int, int>> want;
  };
  const std::string will = B({kIAC, kWILL, kNAWS});
  // The report is nine bytes: IAC SB NAWS, 0 120, 0 40, IAC SE. The split case cuts it after 3, 5
  // and 8 bytes, so the last cut falls between IAC and SE.
  const std::string n = Naws(120, 40);
  std::vector<Case> cases = {
      {"whole report", {will + n}, std::pair{120, 40}},
      {"split in every place",
       {will + n.substr(0, 3), n.substr(3, 2), n.substr(5, 3), n.substr(8)},
       std::pair{120, 40}},
      {"one byte at a time", {}, std::pair{120, 40}},
      {"bytes of 255 escaped", {will + Naws(255, 255)}, std::pair{255, 255}},
      {"zero is unknown: the default", {will + Naws(0, 0)}, std::pair{80, 25}},
      {"huge is clamped",
       {will + Naws(65535, 65535)},
       std::pair{kMaxWidth, kMaxHeight}},
      {"tiny is clamped",
       {will + Naws(3, 2)},
       std::pair{kMinWidth, kMinHeight}},
      {"short report is ignored",
       {will + B({kIAC, kSB, kNAWS, 0, 80, kIAC, kSE})},
       std::nullopt},
      {"long report is ignored",
       {will + B({kIAC, kSB, kNAWS, 0, 80, 0, 25, 0, kIAC, kSE})},
       std::nullopt},
      {"refused option's report is ignored",
       {B({kIAC, kWONT, kNAWS}) + n},
       std::nullopt},
      {"the last of two reports counts",
       {will + Naws(100, 30) + Naws(90, 20)},
       std::pair{90, 20}},
  };
  for (auto& c : cases) {
    // An empty input list stands for the case that sends one byte at a time; its pieces are made
    // here, which is why the loop variable is not const.
    if (c.in.empty()) {
      for (char ch : will + n) c.in.push_back(std::string(1, ch));
    }
    Telnet t;
    t.Offers();
    EXPECT_EQ("", Hex(Filter(t, c.in))) << c.name;
    auto got = t.TakeSize();
    // Stops the test on a mismatch, because the lines below read the wanted size and may do so
    // only when there is one.
    ASSERT_EQ(c.want.has_value(), got.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(c.want->first, got->width) << c.name;
      EXPECT_EQ(c.want->second, got->height) << c.name;
      // Taking the size clears it, so a caller that polls sees a report once and does not resize
      // again for the same one.
      EXPECT_FALSE(t.TakeSize()) << c.name << ": taken twice";
    }
  }
}

std::string TypeIs(std::string_view name) {
  return B({kIAC, kSB, kTTYPE, kIs}) + std::string(name) + B({kIAC, kSE});
}

TEST(Telnet, AsksForTerminalTypesUntilTheCycleEnds) {
  const std::string send = B({kIAC, kSB, kTTYPE, kSend, kIAC, kSE});
  struct Case {
    std::string name;
    std::vector<std::string> answers;
    std::vector<std::string> want;
    int asks;
  };
  // A name equal to the one before ends the cycle and is not stored, so the first case has three
  // requests but two names. An MTTS name is stored and ends the cycle at once. Otherwise the
  // fourth name is the last, even if it is a new one.
  std::vector<Case> cases = {
      {"names until one repeats",
       {"TINYFUGUE", "ANSI-ATTR", "ANSI-ATTR"},
       {"TINYFUGUE", "ANSI-ATTR"},
       3},
      {"MTTS ends the cycle",
       {"TINTIN++", "XTERM-256COLOR", "MTTS 271"},
       {"TINTIN++", "XTERM-256COLOR", "MTTS 271"},
       3},
      {"at most four names", {"A", "B", "C", "D"}, {"A", "B", "C", "D"}, 4},
  };
  for (const auto& c : cases) {
    Telnet t;
    t.Offers();
    std::string data;
    t.Feed(B({kIAC, kWILL, kTTYPE}), data);
    int asks = 0;
    std::string replies = t.TakeReplies();
    // Plays the client: as long as the server's reply is exactly one request for a type, the next
    // answer is fed. Anything else ends the loop, and the check after it demands that the reply
    // was empty rather than some other message.
    while (replies == send) {
      ++asks;
      // Fails the test before the index below can run past the answers, as it would if the server
      // went on asking after the cycle should have ended.
      ASSERT_LT(asks - 1, static_cast<int>(c.answers.size())) << c.name;
      EXPECT_TRUE(t.TypesPending()) << c.name;
      t.Feed(TypeIs(c.answers[asks - 1]), data);
      replies = t.TakeReplies();
    }
    EXPECT_EQ("", Hex(replies)) << c.name;
    EXPECT_EQ(c.asks, asks) << c.name;
    EXPECT_EQ(c.want, t.TerminalTypes()) << c.name;
    EXPECT_FALSE(t.TypesPending()) << c.name;
    EXPECT_EQ("", data) << c.name;
  }
}

TEST(Telnet, RefusedTerminalTypeIsNotPending) {
  Telnet t;
  t.Offers();
  std::string data;
  // Refusal settles the question: no names will come, so a caller waiting on TypesPending must not
  // be kept waiting, and no request for a type may follow.
  t.Feed(B({kIAC, kWONT, kTTYPE}), data);
  EXPECT_FALSE(t.TypesPending());
  EXPECT_EQ("", t.TakeReplies());
}

TEST(WantsPlain, FromTerminalTypes) {
  struct Case {
    std::vector<std::string> types;
    bool want;
  };
  // Known client names are enough by themselves, in either case of letters. For TINTIN++ the MTTS
  // number decides: 335 is 271 plus 64, and that bit turns the answer to plain. A number that
  // cannot be read counts for nothing, so SOMECLIENT with "MTTS junk" stays with the full layout,
  // as does a client that gave no names.
  std::vector<Case> cases = {
      {{}, false},
      {{"XTERM"}, false},
      {{"TMUX-256COLOR"}, false},
      {{"TINYFUGUE", "ANSI-ATTR"}, true},
      {{"tinyfugue"}, true},
      {{"MUDLET", "MUDLET", "MTTS 2319"}, true},
      {{"MUDLET"}, true},
      {{"MUSHCLIENT"}, true},
      {{"TINTIN++", "XTERM", "MTTS 271"}, false},
      {{"TINTIN++", "XTERM", "MTTS 335"}, true},
      {{"SOMECLIENT", "MTTS 1"}, true},
      {{"SOMECLIENT", "MTTS junk"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, WantsPlain(c.types)) << testing::PrintToString(c.types);
  }
}

}  // namespace
}  // namespace tarnvel::telnet
