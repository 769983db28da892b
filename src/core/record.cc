/*
 * Translates between the text fields of a record and the attributes, flags and lists of a thing.
 * Unmarshal wraps both in a Reader, which applies the fields one by one and then, in finish,
 * settles what depends on several of them. Marshal goes the other way and collects the fields from
 * the thing and from what it contains. The two are not exact mirrors: reading leaves exits and
 * items in use as reference text and takes only a flag from an inventory, while writing uses the
 * linked things and their UIDs. preferredOrdering supplies an order of field names.
 */
#include "core/record.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "core/bounds.h"
#include "core/clock.h"
#include "log/log.h"
#include "log/place.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/unfold.h"
#include "text/util.h"

namespace tarnvel::core {

namespace {

using recordjar::Record;

// The delimiter of every pair list and keyed string list written.
constexpr char32_t kArrow = U'\u2192';

// finish gives this slot to a thing without a Holdable field, and Marshal leaves it out when it is
// the only one, so the two uses have to agree.
constexpr std::string_view kDefaultSlot = "HAND";
constexpr std::string_view kBlocker = "BLOCKER";

// Veto commands as written in records, and the entries they set.
constexpr std::pair<std::string_view, AsKey> kVetoes[] = {
    {"CLOSE", AsKey::VetoClose},     {"COMBAT", AsKey::VetoCombat},
    {"DROP", AsKey::VetoDrop},       {"GET", AsKey::VetoGet},
    {"JUNK", AsKey::VetoJunk},       {"OPEN", AsKey::VetoOpen},
    {"PUT", AsKey::VetoPut},         {"PUTIN", AsKey::VetoPutIn},
    {"READ", AsKey::VetoRead},       {"TAKE", AsKey::VetoTake},
    {"TAKEOUT", AsKey::VetoTakeOut},
};

// Both spellings are read; dueIn writes the one with the underscore.
bool isDueIn(std::string_view key) {
  return key == "DUE_IN" || key == "DUE-IN";
}

// How a number is shown in a warning.
enum class Unit { kCount, kDuration };

std::string shown(int64_t v, Unit unit) {
  if (unit == Unit::kCount) return std::to_string(v);
  return encode::Duration(std::chrono::nanoseconds{v});
}

// Unmarshal's view of one record.
struct Reader {
  Thing& t;
  const Record& r;
  // A copy of the thing's Zone, because finish erases that attribute. It is put in front of
  // references just as it is: with "INN-" the reference L1 becomes INN-L1, so a separator has to
  // be part of the Zone.
  std::string prefix;
  // Only a view: the caller's text has to outlive the Reader.
  std::string_view file;

  // A missing field and an empty one both give an empty view; where the difference matters, as in
  // name, contains is asked first. The view points into the record.
  std::string_view field(std::string_view name) const {
    auto it = r.find(name);
    return it == r.end() ? std::string_view() : std::string_view(it->second);
  }

  // The record as a warning names it: its reference with the zone prefix.
  std::string name() const {
    if (!r.contains("REF")) return "without Ref";
    return prefix + decode::Keyword(field("REF"));
  }

  // v brought into bound; a value outside is logged with the file, this
  // record and the field (and key within it) that held it.
  int64_t bounded(std::string_view fieldName, std::string_view key, int64_t v,
                  const Bound& bound, Unit unit) const {
    if (bound.Holds(v)) return v;
    const int64_t clamped = bound.Clamp(v);
    // A zone's loader names file and record as the place of the warning
    // (log/place.h); other callers have them named here.
    std::string where;
    if (log::CurrentPlace().record.empty()) {
      where = fmt::format("{}{}record {}, ", file, file.empty() ? "" : ", ",
                          name());
    }
    log::Warnf(
        "load warning, {}field {} {}: {} is out of range {} to {}, using {}",
        where, fieldName, key, shown(v, unit), shown(bound.least, unit),
        shown(bound.most, unit), shown(clamped, unit));
    return clamped;
  }

  int64_t hitPoints(std::string_view key, std::string_view value) const {
    return bounded("HEALTH", key, decode::Integer(value), kHitPoints,
                   Unit::kCount);
  }

  int64_t eventTime(std::string_view fieldName, std::string_view key,
                    std::string_view value) const {
    return bounded(fieldName, key, decode::Duration(value).count(), kEventTime,
                   Unit::kDuration);
  }

  // Derives the four forms of a name. "a red bag" gives "the red bag" and "The red bag" for the
  // definite forms, while "Ann" has no article and keeps its name in them. The match is on
  // lower-case articles with their space, so "anvil" is not taken for "an".
  void names(std::string_view value) {
    std::string name = decode::String(value);
    std::string uname = text::TitleFirst(name);
    std::string the = name, uthe = uname;
    for (std::string_view article : {"a ", "an ", "some "}) {
      if (name.starts_with(article)) {
        // Cutting one character less than the article keeps its space: "an apple" loses 2
        // characters, and "the" is joined to " apple". The view points into name, so it must be
        // used up before name is moved below.
        std::string_view rest =
            std::string_view(name).substr(article.size() - 1);
        the = "the" + std::string(rest);
        uthe = "The" + std::string(rest);
        break;
      }
    }
    t.As.Set(AsKey::Name, std::move(name));
    t.As.Set(AsKey::UName, std::move(uname));
    t.As.Set(AsKey::TheName, std::move(the));
    t.As.Set(AsKey::UTheName, std::move(uthe));
  }

  // An alias entry is "ALIAS", "+QUALIFIER" or "QUALIFIER:ALIAS" (also with
  // a leading "+"), a qualifier that applies to that one alias.
  void aliases(std::string_view value) {
    // The sets drop duplicates and sort the entries within this one field. They are then appended,
    // so what the thing already has in its lists stays, and a record with both ALIAS and ALIASES
    // gets the entries of both.
    std::set<std::string> alias, qualifier;
    for (std::string entry : decode::KeywordList(value)) {
      const std::size_t colon = entry.find(':');
      if (colon == std::string::npos) {
        if (entry.starts_with('+')) {
          // A lone "+" names no qualifier and is dropped.
          if (entry.size() > 1) qualifier.insert(entry.substr(1));
        } else {
          alias.insert(entry);
        }
        continue;
      }
      // An entry with two or more colons, such as A:B:C, is skipped without a warning.
      if (entry.find(':', colon + 1) != std::string::npos) continue;
      if (entry.starts_with('+')) entry.erase(0, 1);
      // Removing the "+" moves the colon, so it is looked up again: in "+RED:BAG" it goes from 4
      // to 3. An entry with nothing on one side, such as "RED:" or "+:BAG", is then dropped.
      const std::size_t at = entry.find(':');
      if (at == 0 || at + 1 == entry.size()) continue;
      alias.insert(entry.substr(at + 1));
      // The qualifier keeps the whole pair, which ties it to its alias: RED:BAG adds the alias BAG
      // and the qualifier RED:BAG, whereas +RED adds the plain qualifier RED.
      qualifier.insert(entry);
    }
    auto& aliasList = t.Any.At(AnyKey::Alias);
    aliasList.insert(aliasList.end(), alias.begin(), alias.end());
    auto& qualifierList = t.Any.At(AnyKey::Qualifier);
    qualifierList.insert(qualifierList.end(), qualifier.begin(),
                         qualifier.end());
  }

  // A slot is stored once for each time it counts: FINGER→2 adds FINGER twice, and HAND without a
  // number adds it once. Bringing the number into kSlotCount first keeps a huge one in a file from
  // filling memory.
  void slots(AnyKey key, std::string_view fieldName, std::string_view value) {
    auto& list = t.Any.At(key);
    for (const auto& [slot, count] : decode::PairList(value)) {
      const int64_t n = count.empty()
                            ? 1
                            : bounded(fieldName, slot, decode::Integer(count),
                                      kSlotCount, Unit::kCount);
      for (int64_t i = 0; i < n; ++i) list.push_back(slot);
    }
  }

  // Stores reference text only; no thing is looked up and no item is marked as in use here.
  void references(AnyKey key, std::string_view value) {
    auto& list = t.Any.At(key);
    for (const std::string& ref : decode::KeywordList(value))
      list.push_back(prefix + ref);
  }

  // Keeps each destination as text under the direction's attribute and makes no link; Marshal
  // writes exits from the links, so they have to be made in between. An unknown direction is
  // skipped, and the thing becomes a location even when no exit is left.
  void exits(std::string_view value) {
    for (const auto& [dir, ref] : decode::PairList(value)) {
      auto d = NameToDir.find(dir);
      if (d == NameToDir.end()) continue;
      t.As.Set(DirRefToAs.at(d->second), prefix + ref);
    }
    t.SetFlag(IsKey::Location);
  }

  // A command that is not in kVetoes is ignored without a warning.
  void vetoes(std::string_view value) {
    for (const auto& [command, message] : decode::KeyedStringList(value)) {
      for (const auto& [name, key] : kVetoes)
        if (command == name) t.As.Set(key, message);
    }
  }

  // "AFTER", "JITTER" and "DUE_IN" of event e, read from the field named
  // fieldName; true when key was one.
  bool timing(EventKey e, std::string_view fieldName, std::string_view key,
              std::string_view value) {
    // AFTER needs no branch of its own to choose an offset: it keeps the initial one, and any
    // other unknown key returns false so that the caller can try it.
    int offset = AfterOffset;
    if (key == "JITTER") {
      offset = JitterOffset;
    } else if (isDueIn(key)) {
      offset = DueInOffset;
    } else if (key != "AFTER") {
      return false;
    }
    t.Int.Set(EventInt(e, offset), eventTime(fieldName, key, value));
    return true;
  }

  // An event field always leaves its event due at some point.
  void defaultTiming(EventKey e) {
    // One second is set only when all three times are zero. A RESET with just SPAWN→TRUE therefore
    // gets AFTER of 1 second, while one with JITTER→5S keeps AFTER at 0.
    if (t.Int[EventInt(e, AfterOffset)] == 0 &&
        t.Int[EventInt(e, JitterOffset)] == 0 &&
        t.Int[EventInt(e, DueInOffset)] == 0)
      t.Int.Set(EventInt(e, AfterOffset), int64_t{1'000'000'000});
  }

  void event(EventKey e, std::string_view fieldName, std::string_view value) {
    for (const auto& [key, v] : decode::PairList(value))
      timing(e, fieldName, key, v);
    defaultTiming(e);
  }

  void reset(std::string_view value) {
    for (const auto& [key, v] : decode::PairList(value)) {
      if (timing(EventKey::Reset, "RESET", key, v)) continue;
      if (key == "SPAWN" && decode::Boolean(v)) t.SetFlag(IsKey::Spawnable);
      if (key == "WAIT" && decode::Boolean(v)) t.SetFlag(IsKey::Wait);
    }
    defaultTiming(EventKey::Reset);
  }

  // Needs a time, a maximum and an amount to restore; JITTER alone is enough for the time. The sum
  // saturates so that two very large times cannot overflow. health uses the answer to fill in
  // current health, and finish to mark an NPC.
  bool selfHeals() const {
    return SaturatingAdd(t.Int[IntKey::HealthAfter],
                         t.Int[IntKey::HealthJitter]) != 0 &&
           t.Int[IntKey::HealthMaximum] != 0 &&
           t.Int[IntKey::HealthRestore] != 0;
  }

  void health(std::string_view value) {
    for (const auto& [key, v] : decode::PairList(value)) {
      if (timing(EventKey::Health, "HEALTH", key, v)) continue;
      if (key == "CURRENT") t.Int.Set(IntKey::HealthCurrent, hitPoints(key, v));
      if (key == "MAXIMUM") t.Int.Set(IntKey::HealthMaximum, hitPoints(key, v));
      if (key == "RESTORE") t.Int.Set(IntKey::HealthRestore, hitPoints(key, v));
    }
    // Done after the loop so that the order of the keys does not matter. AFTER→5S MAXIMUM→40
    // RESTORE→3 starts with 40 points; a CURRENT of 0 is treated like a missing one and also
    // becomes 40. A thing that does not heal itself keeps the 0.
    if (selfHeals() && t.Int[IntKey::HealthCurrent] == 0)
      t.Int.Set(IntKey::HealthCurrent, t.Int[IntKey::HealthMaximum]);
  }

  // A door uses the timing of the trigger event: its RESET is stored as TriggerAfter and its
  // JITTER as TriggerJitter, both in nanoseconds.
  void door(std::string_view value) {
    for (const auto& [key, v] : decode::PairList(value)) {
      if (key == "EXIT") t.As.Set(AsKey::Blocker, decode::Keyword(v));
      // Both flags start out the same, but Marshal writes OPEN from Open_ alone.
      if (key == "OPEN" && decode::Boolean(v))
        t.SetFlag(IsKey::Open | IsKey::Open_);
      if (key == "RESET")
        t.Int.Set(IntKey::TriggerAfter, eventTime("DOOR", key, v));
      if (key == "JITTER")
        t.Int.Set(IntKey::TriggerJitter, eventTime("DOOR", key, v));
      // Tested after every key because RESET and JITTER may come in either order; setting the type
      // again changes nothing.
      if (SaturatingAdd(t.Int[IntKey::TriggerAfter],
                        t.Int[IntKey::TriggerJitter]) > 0)
        t.As.Set(AsKey::TriggerType, std::string(kBlocker));
    }
  }

  // Splits at commas and drops empty items, so GUARD,,THIEF gives two entries. The views in the
  // loop point into upper, which must stay alive until the items have been copied.
  static std::vector<std::string> commaList(std::string_view v) {
    std::vector<std::string> list;
    const std::string upper = decode::Keyword(v);
    std::string_view rest = upper;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // With no comma left, substr takes the whole rest, so the last item is stored before the
      // function returns.
      if (std::string_view item = rest.substr(0, comma); !item.empty())
        list.emplace_back(item);
      if (comma == std::string_view::npos) return list;
      rest.remove_prefix(comma + 1);
    }
  }

  void barrier(std::string_view value) {
    for (const auto& [key, v] : decode::PairList(value)) {
      if (key == "EXIT") t.As.Set(AsKey::Barrier, decode::Keyword(v));
      if (key == "ALLOW") t.Any.Set(AnyKey::BarrierAllow, commaList(v));
      if (key == "DENY") t.Any.Set(AnyKey::BarrierDeny, commaList(v));
    }
  }

  // Field names are matched in upper case, and one that matches no branch is ignored without a
  // warning. Fields come in the order of the record's iteration, so a rule that depends on more
  // than one of them belongs in finish.
  void apply(std::string_view name, std::string_view value) {
    if (name == "REF") {
      t.As.Set(AsKey::Ref, prefix + decode::Keyword(value));
    } else if (name == "NAME") {
      names(value);
    } else if (name == "DESCRIPTION") {
      t.As.Set(AsKey::Description, text::Unfold(decode::String(value)));
    } else if (name == "GENDER") {
      t.As.Set(AsKey::Gender, decode::Keyword(value));
    } else if (name == "WRITING") {
      t.As.Set(AsKey::Writing, decode::String(value));
    } else if (name == "ONACTION") {
      t.Any.Set(AnyKey::OnAction, decode::StringList(value));
    } else if (name == "ONCLEANUP") {
      t.As.Set(AsKey::OnCleanup, decode::String(value));
    } else if (name == "ONRESET") {
      t.As.Set(AsKey::OnReset, decode::String(value));
    } else if (name == "ALIAS" || name == "ALIASES") {
      aliases(value);
    } else if (name == "BODY") {
      slots(AnyKey::Body, name, value);
      // Set even when the list names no slot, since finish looks at the flag and not at the list.
      t.SetFlag(IsKey::HasBody);
    } else if (name == "HOLDABLE") {
      slots(AnyKey::Holdable, name, value);
    } else if (name == "WEARABLE") {
      slots(AnyKey::Wearable, name, value);
    } else if (name == "WIELDABLE") {
      slots(AnyKey::Wieldable, name, value);
    } else if (name == "HOLDING") {
      references(AnyKey::Holding_, value);
    } else if (name == "WEARING") {
      references(AnyKey::Wearing_, value);
    } else if (name == "WIELDING") {
      references(AnyKey::Wielding_, value);
    } else if (name == "EXITS") {
      exits(value);
    } else if (name == "EXIT") {
      // The marker of a location whose exits, if any, are in "EXITS".
      // When both fields are present "EXITS" sets the same exits again.
      if (r.contains("EXITS")) exits(field("EXITS"));
      t.SetFlag(IsKey::Location);
    } else if (name == "INV" || name == "INVENTORY") {
      // The entries are not read here: Unmarshal puts nothing into the thing.
      t.SetFlag(IsKey::Container);
    } else if (name == "NARRATIVE") {
      t.SetFlag(IsKey::Narrative);
    } else if (name == "START") {
      t.SetFlag(IsKey::Start);
    } else if (name == "VETO" || name == "VETOES") {
      vetoes(value);
    } else if (name == "BARRIER") {
      barrier(value);
    } else if (name == "DOOR") {
      door(value);
    } else if (name == "ACTION") {
      event(EventKey::Action, name, value);
    } else if (name == "CLEANUP") {
      event(EventKey::Cleanup, name, value);
    } else if (name == "RESET") {
      reset(value);
    } else if (name == "HEALTH") {
      health(value);
    }
  }

  void finish() {
    // NPC has to be settled before the test for a default slot below, which reads it.
    if (selfHeals()) t.SetFlag(IsKey::NPC);
    // INVENTORY may be applied before or after the field that makes the thing a location or gives
    // it a body, so the Container flag is looked at again once all of them are in.
    if (t.HasFlag(IsKey::Location | IsKey::HasBody))
      t.ClearFlag(IsKey::Container);
    if (!t.HasFlag(IsKey::Location | IsKey::NPC | IsKey::Narrative) &&
        t.Any[AnyKey::Holdable].empty())
      t.Any.Set(AnyKey::Holdable, {std::string(kDefaultSlot)});
    // The Zone has served its purpose as prefix. Another Unmarshal of the same thing would add no
    // prefix unless the Zone is set again first.
    t.As.Erase(AsKey::Zone);
    // Lists that no field filled are not left behind as empty entries.
    for (AnyKey k : {AnyKey::Alias, AnyKey::Qualifier, AnyKey::Body,
                     AnyKey::Holdable, AnyKey::Wearable, AnyKey::Wieldable,
                     AnyKey::Holding_, AnyKey::Wearing_, AnyKey::Wielding_})
      if (const auto* list = t.Any.Find(k); list && list->empty())
        t.Any.Erase(k);
  }
};

// Slot counts of a list: each occurrence adds one.
using Counts = std::map<std::string, int64_t>;

// Adds to what counts already holds, so that Marshal can gather several lists into one.
void count(Counts& counts, const std::vector<std::string>& slots) {
  for (const std::string& s : slots) ++counts[s];
}

// The reverse of slots: two FINGER entries become the one pair FINGER→2. The map also puts the
// slots in alphabetical order.
std::string encodeCounts(const Counts& counts) {
  std::map<std::string, std::string> pairs;
  for (const auto& [slot, n] : counts) pairs[slot] = encode::Integer(n);
  return encode::PairList(pairs, kArrow);
}

// The four timing values of e add up to more than zero.
bool timed(const Thing& t, EventKey e) {
  int64_t sum = 0;
  // Relies on the offsets being consecutive numbers from AfterOffset to DueInOffset. Saturating
  // keeps large times from wrapping to a negative sum, which would drop the event from the record.
  for (int offset = AfterOffset; offset <= DueInOffset; ++offset)
    sum = SaturatingAdd(sum, t.Int[EventInt(e, offset)]);
  return sum > 0;
}

std::string duration(int64_t ns) {
  return encode::Duration(std::chrono::nanoseconds{ns});
}

// "DUE_IN" of event e when it is due: the remaining time of a suspended
// event, else the time until a pending one fires (none left for a timer
// that fired and waits for its turn: a time below zero would not load).
void dueIn(const Thing& t, EventKey e,
           std::map<std::string, std::string>& pairs) {
  const int64_t in = t.Int[EventInt(e, DueInOffset)];
  const int64_t at = t.Int[EventInt(e, DueAtOffset)];
  // The remaining time of a suspended event wins over a due time. With neither, no DUE_IN is
  // written.
  if (in >= 1) {
    pairs["DUE_IN"] = duration(in);
  } else if (at > 0) {
    // An event due at 10 s is written with 3 s left when the clock stands at 7 s, and with 0 when
    // it stands at 12 s.
    pairs["DUE_IN"] = duration(std::max<int64_t>(at - Now(), 0));
  }
}

// after is the key for the AfterOffset value, which a door writes as RESET. That time and JITTER
// are written even when they are zero.
std::map<std::string, std::string> timingPairs(
    const Thing& t, EventKey e, std::string_view after = "AFTER") {
  std::map<std::string, std::string> pairs;
  pairs[std::string(after)] = duration(t.Int[EventInt(e, AfterOffset)]);
  pairs["JITTER"] = duration(t.Int[EventInt(e, JitterOffset)]);
  dueIn(t, e, pairs);
  return pairs;
}

// Turns the spaces between keywords into commas, so the list stays one value of its pair;
// commaList splits it again on reading.
std::string keywordCSV(const std::vector<std::string>& list) {
  std::string s = encode::KeywordList(list);
  std::replace(s.begin(), s.end(), ' ', ',');
  return s;
}

// Asks whether the attribute is present, not whether it has text, so an attribute set to an empty
// string still gets its field.
void setIfPresent(Record& r, std::string_view key, const Thing& t, AsKey k) {
  if (const std::string* v = t.As.Find(k))
    r[std::string(key)] = encode::String(*v);
}

std::string_view boolText(bool b) { return b ? "TRUE" : "FALSE"; }

}  // namespace

// The thing's Zone has to be set before the call for references to get their prefix. Aliases,
// slots and references are appended to the lists the thing already has, so reading a record twice
// into one thing repeats them.
void Unmarshal(Thing& t, const Record& r, std::string_view file) {
  Reader reader{t, r, t.As[AsKey::Zone], file};
  for (const auto& [name, value] : r) reader.apply(name, value);
  reader.finish();
}

Record Marshal(const Thing& t) {
  Record r;

  // The slots of items held, worn or wielded are added to those in the Body list, so that the
  // whole body is written: one HAND in the list and one under a wielded sword give HAND→2.
  Counts body;
  count(body, t.Any[AnyKey::Body]);
  std::vector<std::string> holding, wearing, wielding;
  for (const auto& [uid, item] : t.In) {
    if (!item) continue;
    if (item->HasFlag(IsKey::Holding)) {
      count(body, item->Any[AnyKey::Holdable]);
      holding.push_back(uid);
    }
    if (item->HasFlag(IsKey::Wearing)) {
      count(body, item->Any[AnyKey::Wearable]);
      wearing.push_back(uid);
    }
    if (item->HasFlag(IsKey::Wielding)) {
      count(body, item->Any[AnyKey::Wieldable]);
      wielding.push_back(uid);
    }
  }
  if (!body.empty()) r["Body"] = encodeCounts(body);
  if (!holding.empty()) r["Holding"] = encode::KeywordList(holding);
  if (!wearing.empty()) r["Wearing"] = encode::KeywordList(wearing);
  if (!wielding.empty()) r["Wielding"] = encode::KeywordList(wielding);

  Counts holdable, wearable, wieldable;
  count(holdable, t.Any[AnyKey::Holdable]);
  count(wearable, t.Any[AnyKey::Wearable]);
  count(wieldable, t.Any[AnyKey::Wieldable]);
  // A single HAND is what finish supplies by default, so it is not written. HAND→2, or HAND beside
  // another slot, is.
  if (holdable.size() == 1 && holdable.begin()->first == kDefaultSlot &&
      holdable.begin()->second == 1)
    holdable.clear();
  if (!holdable.empty()) r["Holdable"] = encodeCounts(holdable);
  if (!wearable.empty()) r["Wearable"] = encodeCounts(wearable);
  if (!wieldable.empty()) r["Wieldable"] = encodeCounts(wieldable);

  std::vector<std::string> aliases;
  // The thing's own UID is left out of the aliases, since it is an identity for this run and a
  // loaded thing can get another.
  for (const std::string& a : t.Any[AnyKey::Alias])
    if (a != t.UID()) aliases.push_back(a);
  // The "+" makes aliases read the entry as a qualifier again. RED:BAG is written as +RED:BAG, and
  // reading that adds the alias BAG once more, which the set there merges with the BAG written on
  // its own.
  for (const std::string& q : t.Any[AnyKey::Qualifier])
    aliases.push_back("+" + q);
  if (std::string a = encode::KeywordList(aliases); !a.empty()) r["Alias"] = a;

  if (timed(t, EventKey::Action))
    r["Action"] = encode::PairList(timingPairs(t, EventKey::Action), kArrow);
  if (timed(t, EventKey::Cleanup))
    r["Cleanup"] = encode::PairList(timingPairs(t, EventKey::Cleanup), kArrow);
  // Without any timing the whole field is left out, SPAWN and WAIT included; a RESET field that
  // was read without times has got one from defaultTiming.
  if (timed(t, EventKey::Reset)) {
    auto pairs = timingPairs(t, EventKey::Reset);
    pairs["SPAWN"] = boolText(t.HasFlag(IsKey::Spawnable));
    pairs["WAIT"] = boolText(t.HasFlag(IsKey::Wait));
    r["Reset"] = encode::PairList(pairs, kArrow);
  }
  if (timed(t, EventKey::Trigger)) {
    // The after time goes under RESET, the key from which door reads it back.
    auto pairs = timingPairs(t, EventKey::Trigger, "RESET");
    pairs["OPEN"] = boolText(t.HasFlag(IsKey::Open_));
    pairs["EXIT"] = encode::Keyword(t.As[AsKey::Blocker]);
    r["Door"] = encode::PairList(pairs, kArrow);
  }
  // Depends on current health being present, not on the timing, so a thing that has health but
  // does not recover is written as well, even at 0 points.
  if (t.Int.Has(IntKey::HealthCurrent)) {
    std::map<std::string, std::string> pairs;
    pairs["AFTER"] = duration(t.Int[IntKey::HealthAfter]);
    pairs["JITTER"] = duration(t.Int[IntKey::HealthJitter]);
    pairs["CURRENT"] = encode::Integer(t.Int[IntKey::HealthCurrent]);
    pairs["MAXIMUM"] = encode::Integer(t.Int[IntKey::HealthMaximum]);
    pairs["RESTORE"] = encode::Integer(t.Int[IntKey::HealthRestore]);
    dueIn(t, EventKey::Health, pairs);
    r["Health"] = encode::PairList(pairs, kArrow);
  }

  if (!t.As[AsKey::Barrier].empty()) {
    std::map<std::string, std::string> pairs;
    pairs["EXIT"] = encode::Keyword(t.As[AsKey::Barrier]);
    // A comma is a separator; the value keeps it as the entries' divider.
    if (!t.Any[AnyKey::BarrierAllow].empty())
      pairs["ALLOW"] = keywordCSV(t.Any[AnyKey::BarrierAllow]);
    if (!t.Any[AnyKey::BarrierDeny].empty())
      pairs["DENY"] = keywordCSV(t.Any[AnyKey::BarrierDeny]);
    r["Barrier"] = encode::PairList(pairs, kArrow);
  }

  std::map<std::string, std::string> exits;
  for (RefKey d : Directions)
    if (ThingPtr to = t.Ref[d]) exits[std::string(DirToName.at(d))] = to->UID();
  if (!exits.empty()) r["Exits"] = encode::PairList(exits, kArrow);

  // An empty container still gets the field, because its presence is what sets the Container flag
  // on reading. Things in Out are written with a leading "!", those in In without.
  if (t.HasFlag(IsKey::Container) || !t.In.empty() || !t.Out.empty()) {
    std::vector<std::string> inventory;
    for (const auto& [uid, item] : t.In) inventory.push_back(uid);
    for (const auto& [uid, item] : t.Out) inventory.push_back("!" + uid);
    r["Inventory"] = encode::KeywordList(inventory);
  }

  std::map<std::string, std::string> vetoes;
  for (const auto& [command, key] : kVetoes)
    if (const std::string& m = t.As[key]; !m.empty())
      vetoes[std::string(command)] = m;
  if (!vetoes.empty()) r["Vetoes"] = encode::KeyedStringList(vetoes, kArrow);

  // Narrative and Start have no value: apply sets the flag from the field's name alone.
  if (t.HasFlag(IsKey::Narrative)) r["Narrative"] = "";
  if (t.HasFlag(IsKey::Start)) r["Start"] = "";
  if (t.Any.Has(AnyKey::OnAction))
    r["OnAction"] = encode::StringList(t.Any[AnyKey::OnAction]);
  // Ref is written from the UID and not from the thing's own Ref, so that it matches the UIDs
  // listed in Inventory, Holding, Wearing and Wielding.
  setIfPresent(r, "Ref", t, AsKey::UID);
  setIfPresent(r, "Name", t, AsKey::Name);
  setIfPresent(r, "Description", t, AsKey::Description);
  setIfPresent(r, "Gender", t, AsKey::Gender);
  setIfPresent(r, "Writing", t, AsKey::Writing);
  setIfPresent(r, "OnCleanup", t, AsKey::OnCleanup);
  setIfPresent(r, "OnReset", t, AsKey::OnReset);
  return r;
}

// The list is built on the first call and shared by later ones, so the reference stays good. It
// also holds names that Marshal does not write, such as Author, ZoneLinks and the alternative
// spellings Aliases, Inv and Veto.
const std::vector<std::string>& preferredOrdering() {
  static const std::vector<std::string> ordering = [] {
    auto as = [](AsKey k) { return std::string(NameOf(k)); };
    auto any = [](AnyKey k) { return std::string(NameOf(k)); };
    auto event = [](EventKey k) { return std::string(NameOf(k)); };
    // Needs a key with exactly one bit set: the position of that bit is the index into isNames, so
    // a flag with the value 8 takes entry 3.
    auto flag = [](IsKey k) {
      return std::string(isNames[static_cast<std::size_t>(
          std::countr_zero(static_cast<uint32_t>(k)))]);
    };
    return std::vector<std::string>{
        as(AsKey::Ref),
        as(AsKey::Zone),
        "Author",
        "Disabled",
        as(AsKey::Name),
        any(AnyKey::Alias),
        "Aliases",
        flag(IsKey::Start),
        "Exit",
        "Exits",
        "ZoneLinks",
        "Barrier",
        "Door",
        "Location",
        as(AsKey::Description),
        any(AnyKey::Body),
        as(AsKey::Gender),
        event(EventKey::Health),
        "Inv",
        "Inventory",
        flag(IsKey::Holding),
        flag(IsKey::Wearing),
        flag(IsKey::Wielding),
        flag(IsKey::Narrative),
        any(AnyKey::Holdable),
        any(AnyKey::Wearable),
        any(AnyKey::Wieldable),
        as(AsKey::Writing),
        "Veto",
        "Vetoes",
        event(EventKey::Action),
        any(AnyKey::OnAction),
        event(EventKey::Cleanup),
        as(AsKey::OnCleanup),
        event(EventKey::Reset),
        as(AsKey::OnReset),
    };
  }();
  return ordering;
}

}  // namespace tarnvel::core
