// Noun-phrase matching of typed words against the things a command can see,
// and the multiset operations on word lists used for body slots, aliases and
// permissions.
#ifndef TARNVEL_CORE_MATCHER_H_
#define TARNVEL_CORE_MATCHER_H_

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/thing.h"

namespace tarnvel::core {

// What match found: one entry per phrase, left to right, each either the UID
// of a thing (UIDs begin with "#") or a not-found phrase of the typed words
// joined by single spaces. No entry occurs twice.
struct MatchResult {
  std::vector<std::string> results;
  // In one-shot mode the words left of the resolved phrase, for the caller's
  // second match; empty otherwise.
  std::vector<std::string> remaining;
};

// Resolves words (a command's upper-cased words without stop words) against
// the players in the Who (unless crowded) and then the things in the In of
// each holder of where, in that order. With oneShot unset every word is used;
// with it set only the rightmost phrase is resolved. A non-empty word list
// always gives at least one result; an empty one gives none.
// REQUIRES: BWL held.
MatchResult match(std::span<const std::string> words,
                  std::span<const ThingPtr> where, bool oneShot);

// The same with the holders listed in place: match(s.word, {location,
// s.actor}, false).
inline MatchResult match(std::span<const std::string> words,
                         std::initializer_list<ThingPtr> where, bool oneShot) {
  return match(words, std::span<const ThingPtr>(where.begin(), where.size()),
               oneShot);
}

// Cuts the words that name what (stop words, one count word, what's
// qualifiers and aliases, by shape alone) off the front of input, the raw
// text a player typed after the command word, and returns the rest joined by
// single spaces in the case typed; empty text when nothing is left.
// REQUIRES: BWL held.
std::string StripMatch(const ThingPtr& what, std::string_view input);

// True when have and want share at least one element.
bool intersects(std::span<const std::string> have,
                std::span<const std::string> want);

// True when want is a sub-multiset of have (repeats counted); false when have
// is empty.
bool contains(std::span<const std::string> have,
              std::span<const std::string> want);

// Result of remainder.
struct Remainder {
  std::vector<std::string> rem;
  bool had = false;
};

// When want is a non-empty sub-multiset of have: have less one occurrence of
// each element of want, in ascending order, and had = true. Otherwise have
// (sorted, or unchanged when want is empty) and had = false.
Remainder remainder(std::vector<std::string> have,
                    std::vector<std::string> want);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_MATCHER_H_
