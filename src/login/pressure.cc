/*
 * Parses the early refusal setting into a Pressure and derives from it, for a given number of
 * places held, a refusal chance, a per-address limit and a shortened wait. The three calculations
 * share one shape: no effect when off or below start, the extreme at or above full, and a straight
 * line between. They keep no state, so the caller passes the current count each time. Each tests
 * held against start and full before dividing, which keeps full - start above zero even for a
 * start equal to full.
 */
#include "login/pressure.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "text/format.h"

namespace tarnvel::login {

namespace {

constexpr std::string_view kSetting = "Login.EarlyRefusal";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The figures of "a:b" or "a:b:c", each a decimal number of 0 or more.
std::optional<std::vector<std::int64_t>> figures(std::string_view text) {
  std::vector<std::int64_t> out;
  for (;;) {
    const auto colon = text.find(':');
    const std::string_view part = trim(text.substr(0, colon));
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // from_chars stops without an error at the first character that does not fit, so end is
    // compared too; "12x" would otherwise read as 12. A figure too large for 64 bits is refused
    // through ec.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() ||
        n < 0) {
      return std::nullopt;
    }
    out.push_back(n);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (out.size() < 2 || out.size() > 3) return std::nullopt;
  return out;
}

std::unexpected<std::string> fault(std::string_view what) {
  return std::unexpected(fmt::format("{}: {}", kSetting, what));
}

}  // namespace

std::expected<Pressure, std::string> ParsePressure(
    std::string_view earlyRefusal, std::int64_t maxPending,
    std::chrono::nanoseconds floor) {
  Pressure p;
  p.floor = std::max(floor, std::chrono::nanoseconds::zero());
  const std::string_view text = trim(earlyRefusal);
  if (text.empty() || text == "off" || text == "OFF") return p;
  auto f = figures(text);
  if (!f) {
    return fault(
        fmt::format("\"{}\" is not start:rate or start:rate:full", text));
  }
  p.start = (*f)[0];
  p.rate = (*f)[1];
  if (p.rate > 100) {
    return fault(fmt::format("rate {} is not a percentage (0 to 100)", p.rate));
  }
  // Here start is lowered to the limit instead of being refused: "64:30" with a limit of 3 gives
  // start 3 and full 3. With no limit full becomes 0, which On() reads as off.
  if (f->size() == 2) {
    p.full = std::max<std::int64_t>(maxPending, 0);
    p.start = std::min(p.start, p.full);
    return p;
  }
  p.full = (*f)[2];
  if (p.full == 0) return fault("full must be 1 or more");
  if (p.start > p.full) {
    return fault(fmt::format("start {} is above full {}", p.start, p.full));
  }
  if (maxPending > 0 && p.full > maxPending) {
    return fault(fmt::format("full {} is above Login.MaxPending {}", p.full,
                             maxPending));
  }
  return p;
}

std::string PressureStatus(const Pressure& p) {
  if (!p.On()) return "Early refusal of logins is off";
  return fmt::format(
      "Early refusal of logins from {} pending ({}%) to all at {}; their "
      "time-outs cut to no less than {}",
      p.start, p.rate, p.full, text::FormatDuration(p.floor));
}

double RefusalChance(const Pressure& p, std::int64_t held) {
  if (!p.On() || held < p.start) return 0.0;
  if (held >= p.full) return 1.0;
  const double climb = static_cast<double>(held - p.start) /
                       static_cast<double>(p.full - p.start);
  // For 64:30:128 with 96 held, climb is 32 / 64 = 0.5 and the chance (30 + 70 * 0.5) / 100 =
  // 0.65.
  return (static_cast<double>(p.rate) + (100.0 - p.rate) * climb) / 100.0;
}

std::int64_t AddressLimit(const Pressure& p, std::int64_t held,
                          std::int64_t perAddress) {
  if (!p.On() || perAddress <= 0 || held < p.start) return perAddress;
  if (held >= p.full) return 1;
  // Rounded up, so that the first place above start takes none away.
  const std::int64_t span = p.full - p.start;
  // For 64:30:128 and a limit of 10, 65 held gives (630 + 63) / 64 = 10, where plain division
  // would give 9.
  const std::int64_t share = (perAddress * (p.full - held) + span - 1) / span;
  return std::clamp<std::int64_t>(share, 1, perAddress);
}

std::chrono::nanoseconds ShortenedWait(const Pressure& p, std::int64_t held,
                                       std::chrono::nanoseconds granted) {
  if (!p.On() || held < p.start || granted <= p.floor) return granted;
  if (held >= p.full) return p.floor;
  const double free = static_cast<double>(p.full - held) /
                      static_cast<double>(p.full - p.start);
  const std::chrono::nanoseconds cut(
      static_cast<std::int64_t>(static_cast<double>(granted.count()) * free));
  // clamp needs floor to be no greater than granted, which the first return above ensures.
  return std::clamp(cut, p.floor, granted);
}

}  // namespace tarnvel::login
