/*
 * Resolves typed words to things and compares word lists as multisets. match collects the
 * candidates from the holders, then walks the words from right to left: a noun picks things by
 * alias, the words before it narrow them by qualifier, and a count word may choose among those
 * left. StripMatch cuts such a phrase off raw text without looking at candidates. The list
 * operations at the end sort both sides and walk them together, so the order of their input does
 * not matter.
 */
#include "core/matcher.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_set>

#include "core/random.h"
#include "text/space.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

namespace {

// The ordinal endings are the adjacent letter pairs of this text: ST, TN,
// ND, DR, RD, DT, TH.
constexpr std::string_view kOrdinalLetters = "STNDRDTH";

// "21ST" gives "21". A word of two characters or fewer comes back whole, so the result is empty
// only for an empty word.
std::string_view stripOrdinal(std::string_view w) {
  if (w.size() <= 2) return w;
  auto end = w.substr(w.size() - 2);
  if (kOrdinalLetters.find(end) == std::string_view::npos) return w;
  return w.substr(0, w.size() - 2);
}

// The count a digit-led word stands for, or 0 when it is no number.
int64_t parseCount(std::string_view w) {
  auto digits = stripOrdinal(w);
  int64_t n = 0;
  // A number too large for int64_t sets ec, and trailing letters as in "2X" leave ptr short of the
  // end; both give 0.
  auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return n;
}

// A leading 0 does not count, so "0" and "07" are treated as ordinary words.
bool countLed(std::string_view w) {
  return !w.empty() && w[0] >= '1' && w[0] <= '9';
}

bool answersTo(const Thing& t, std::string_view noun) {
  if (const auto* dyn = t.As.Find(AsKey::DynamicAlias); dyn && *dyn == noun)
    return true;
  const auto& aliases = t.Any[AnyKey::Alias];
  return std::ranges::find(aliases, noun) != aliases.end();
}

// A qualifier entry "RED" qualifies under any alias, "RED:BALL" only when the
// noun is BALL.
bool qualifiedBy(const Thing& t, std::string_view q, std::string_view noun) {
  if (const auto* dyn = t.As.Find(AsKey::DynamicQualifier); dyn && *dyn == q)
    return true;
  for (const auto& entry : t.Any[AnyKey::Qualifier]) {
    if (entry == q) return true;
    // The exact length keeps the two halves from overlapping: "RED:BALL" has 8 characters, 3 for
    // RED, 1 for the colon and 4 for BALL.
    if (entry.size() == q.size() + 1 + noun.size() && entry.starts_with(q) &&
        entry[q.size()] == ':' && entry.ends_with(noun))
      return true;
  }
  return false;
}

// Things is ordered by UID already, so walking it gives the Sort order
// without copying.
std::vector<Thing*> candidates(std::span<const ThingPtr> where) {
  // The pointers are borrowed from the holders' Who and In, so they are good only while those stay
  // unchanged.
  std::vector<Thing*> data;
  for (const auto& holder : where) {
    if (!holder) continue;
    if (!Crowded(*holder)) {
      for (const auto& [uid, p] : holder->Who) data.push_back(p.get());
    }
    for (const auto& [uid, t] : holder->In) data.push_back(t.get());
  }
  return data;
}

const std::string& uidOf(const Thing* t) { return t->UID(); }

}  // namespace

// Example: for ALL RED BALL the noun BALL selects the balls, RED keeps the red ones and sets l to
// 1, and ALL at index 0 is consumed, so leftmost becomes 0 and the walk ends.
MatchResult match(std::span<const std::string> words,
                  std::span<const ThingPtr> where, bool oneShot) {
  MatchResult out;
  auto& results = out.results;
  if (words.empty()) return out;
  auto data = candidates(where);

  // Results are gathered right to left and reversed at the end; "leftmost"
  // is the leftmost word consumed by the phrase last resolved.
  int64_t p = static_cast<int64_t>(words.size()) - 1;
  int64_t leftmost = 0;
  std::vector<Thing*> m;
  while (p >= 0) {
    const std::string& noun = words[p];
    m.clear();
    for (Thing* t : data)
      if (answersTo(*t, noun)) m.push_back(t);

    // Neighbouring words that match nothing join into one phrase: FROG, then GREEN, gives "GREEN
    // FROG". A UID as the last result starts a new phrase instead.
    if (m.empty()) {
      if (!results.empty() && !results.back().starts_with('#')) {
        results.back() = noun + " " + results.back();
      } else {
        results.push_back(noun);
      }
      leftmost = p;
      --p;
    } else {
      int64_t l = p;
      for (int64_t q = p - 1; q >= 0; --q) {
        std::vector<Thing*> kept;
        for (Thing* t : m)
          if (qualifiedBy(*t, words[q], noun)) kept.push_back(t);
        // Stops before m is replaced, so m is never empty below and front, back and m[i - 1] stay
        // valid. The word that failed may still be a count word or the noun of the next phrase.
        if (kept.empty()) break;
        m = std::move(kept);
        l = q;
      }
      bool consumed = false;
      if (l > 0) {
        const std::string& n = words[l - 1];
        if (n == "ALL") {
          // Pushed in reverse so that the final reversal restores
          // candidate order within the phrase.
          for (auto it = m.rbegin(); it != m.rend(); ++it)
            results.push_back(uidOf(*it));
          consumed = true;
        } else if (n == "ANY") {
          results.push_back(uidOf(m[randomIndex(m.size())]));
          consumed = true;
        } else if (n == "LAST") {
          results.push_back(uidOf(m.back()));
          consumed = true;
        } else if (!countLed(n)) {
          // The word before the phrase is no count word, so it stays unconsumed and the walk takes
          // it up next; the first candidate wins.
          results.push_back(uidOf(m.front()));
        } else if (int64_t count = parseCount(n); count > 0) {
          // A count beyond the matches is cut to the last one: 5TH BALL among three balls gives
          // the third, m[2].
          auto i = std::min<uint64_t>(static_cast<uint64_t>(count), m.size());
          results.push_back(uidOf(m[i - 1]));
          consumed = true;
        }
      } else {
        results.push_back(uidOf(m.front()));
      }
      leftmost = consumed ? l - 1 : l;
      p = leftmost - 1;
    }
    if (oneShot && !results.empty()) break;
  }

  // Reversed before the repeats are removed, so that of equal entries the leftmost stays.
  std::ranges::reverse(results);
  std::unordered_set<std::string> seen;
  std::erase_if(results,
                [&](const std::string& r) { return !seen.insert(r).second; });
  if (oneShot && leftmost > 0)
    out.remaining.assign(words.begin(), words.begin() + leftmost);
  return out;
}

// Compares in upper case but returns the words as typed: for a thing with qualifier RED and alias
// BALL, "2nd Red ball Hello" leaves "Hello". what must not be null.
std::string StripMatch(const ThingPtr& what, std::string_view input) {
  auto words = text::SplitSpace(input);
  size_t i = 0;
  std::string w =
      words.empty() ? std::string() : text::ToUpperCapitalSharpS(words[0]);
  auto skip = [&] {
    ++i;
    w = i < words.size() ? text::ToUpperCapitalSharpS(words[i]) : std::string();
  };
  auto skipStopWords = [&] {
    while (i < words.size() && stopWords.contains(w)) skip();
  };

  skipStopWords();
  if (i < words.size() &&
      (w == "ALL" || w == "ANY" || w == "LAST" || countLed(w)))
    skip();
  skipStopWords();
  for (const auto& q : what->Any[AnyKey::Qualifier]) {
    // Only the part before a colon is compared, so "RED:BALL" skips RED; without a colon find
    // gives npos and substr keeps the whole entry.
    if (i < words.size() && w == std::string_view(q).substr(0, q.find(':')))
      skip();
  }
  skipStopWords();
  for (const auto& a : what->Any[AnyKey::Alias]) {
    if (i < words.size() && w == a) skip();
  }

  std::string rest;
  for (; i < words.size(); ++i) {
    if (!rest.empty()) rest.push_back(' ');
    rest.append(words[i]);
  }
  return rest;
}

// After sorting, the smaller head can have no equal further on in the other list, so it is
// dropped. The views point into the callers' strings, and an empty list on either side gives
// false.
bool intersects(std::span<const std::string> have,
                std::span<const std::string> want) {
  std::vector<std::string_view> h(have.begin(), have.end());
  std::vector<std::string_view> w(want.begin(), want.end());
  std::ranges::sort(h);
  std::ranges::sort(w);
  size_t i = 0, j = 0;
  while (i < h.size() && j < w.size()) {
    if (h[i] == w[j]) return true;
    if (h[i] < w[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

bool contains(std::span<const std::string> have,
              std::span<const std::string> want) {
  if (have.empty()) return false;
  std::vector<std::string_view> h(have.begin(), have.end());
  std::vector<std::string_view> w(want.begin(), want.end());
  std::ranges::sort(h);
  std::ranges::sort(w);
  size_t x = 0;
  // x moves only on a match, so each element of have covers at most one of want: A A B contains A
  // A, but for A A A x stops at 2. An empty want is contained in any have that is not empty.
  for (auto e : h) {
    if (x == w.size()) break;
    if (e == w[x]) ++x;
  }
  return x == w.size();
}

Remainder remainder(std::vector<std::string> have,
                    std::vector<std::string> want) {
  if (want.empty()) return {std::move(have), false};
  std::ranges::sort(have);
  std::ranges::sort(want);
  Remainder out;
  size_t x = 0;
  for (size_t i = 0; i < have.size(); ++i) {
    // want[x] stays in range because the function returns as soon as x reaches want.size().
    if (have[i] != want[x]) {
      out.rem.push_back(have[i]);
      continue;
    }
    if (++x == want.size()) {
      // The last wanted word is found, so the rest of have goes over untouched: A B B less B gives
      // A B.
      out.rem.insert(out.rem.end(), have.begin() + i + 1, have.end());
      out.had = true;
      return out;
    }
  }
  // Some wanted word was missing, so the partly filled out is dropped and the whole sorted have is
  // returned.
  return {std::move(have), false};
}

}  // namespace tarnvel::core
