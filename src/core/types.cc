/*
 * Holds the printed names of the keys and flags and the NameOf overloads that look them up. Apart
 * from the event names, the tables are positional: an entry belongs to the enumerator with the
 * same value, so adding or moving an enumerator means changing its table in step. The fixed array
 * size rejects a surplus entry, but a forgotten one still compiles, shifts the names after it and
 * leaves the last entry empty.
 */
#include "core/types.h"

namespace tarnvel::core {

const std::array<std::string_view, kAsKeys> asNames = {
    "BadAsKey",
    "_North",
    "_Northeast",
    "_East",
    "_Southeast",
    "_South",
    "_Southwest",
    "_West",
    "_Northwest",
    "_Up",
    "_Down",
    "Account",
    "Barrier",
    "Blocker",
    "Description",
    "DynamicAlias",
    "DynamicQualifier",
    "Gender",
    "Name",
    "OnCleanup",
    "OnReset",
    "Password",
    "Ref",
    "Salt",
    "StatusSeq",
    "TheName",
    "TriggerType",
    "UID",
    "UName",
    "UTheName",
    "VetoClose",
    "VetoCombat",
    "VetoDrop",
    "VetoGet",
    "VetoHold",
    "VetoJunk",
    "VetoOpen",
    "VetoPut",
    "VetoPutIn",
    "VetoRead",
    "VetoRemove",
    "VetoTake",
    "VetoTakeOut",
    "VetoWear",
    "VetoWield",
    "Writing",
    "Zone",
};

const std::array<std::string_view, kAnyKeys> anyNames = {
    "BadAnyKey", "Alias",     "BarrierAllow", "BarrierDeny", "Body",
    "Holdable",  "OnAction",  "Opponents",    "Permissions", "Qualifier",
    "Wearable",  "Wieldable", "_Holding",     "_Wearing",    "_Wielding",
};

// The order also has to suit EventInt: Reset is 17, so entry 19 must be "ResetDueAt".
const std::array<std::string_view, kIntKeys> intNames = {
    "BadIntKey",     "ActionAfter",  "ActionJitter",  "ActionDueAt",
    "ActionDueIn",   "CleanupAfter", "CleanupJitter", "CleanupDueAt",
    "CleanupDueIn",  "CombatAfter",  "CombatJitter",  "CombatDueAt",
    "CombatDueIn",   "HealthAfter",  "HealthJitter",  "HealthDueAt",
    "HealthDueIn",   "ResetAfter",   "ResetJitter",   "ResetDueAt",
    "ResetDueIn",    "TriggerAfter", "TriggerJitter", "TriggerDueAt",
    "TriggerDueIn",  "Created",      "HealthCurrent", "HealthMaximum",
    "HealthRestore",
};

const std::array<std::string_view, kRefKeys> refNames = {
    "BadRefKey", "North",     "Northeast", "East",      "Southeast",
    "South",     "Southwest", "West",      "Northwest", "Up",
    "Down",      "Opponent",  "Origin",    "Where",
};

// Indexed by bit number, not by flag value: Open is 1 << 8 and so is entry 8.
const std::array<std::string_view, kIsKeys> isNames = {
    "Container", "Dark",      "Freed",   "HasBody", "Holding",   "Location",
    "NPC",       "Narrative", "Open",    "Player",  "Spawnable", "Start",
    "Wait",      "Wielding",  "Wearing", "_Open",
};

// Filled by index because the event values lie four apart. The size is the highest value, 21 for
// Trigger, plus one.
const std::array<std::string_view, 22> eventNames = [] {
  std::array<std::string_view, 22> names{};
  names[size_t(EventKey::Action)] = "Action";
  names[size_t(EventKey::Cleanup)] = "Cleanup";
  names[size_t(EventKey::Combat)] = "Combat";
  names[size_t(EventKey::Health)] = "Health";
  names[size_t(EventKey::Reset)] = "Reset";
  names[size_t(EventKey::Trigger)] = "Trigger";
  return names;
}();

namespace {

// The bounds check covers values cast from outside the enumeration. For events, 22 is out of
// range, while 2 is in range and finds an empty entry.
template <size_t N>
std::string_view lookup(const std::array<std::string_view, N>& table,
                        size_t k) {
  return k < N ? table[k] : std::string_view();
}

}  // namespace

std::string_view NameOf(AsKey k) { return lookup(asNames, size_t(k)); }
std::string_view NameOf(AnyKey k) { return lookup(anyNames, size_t(k)); }
std::string_view NameOf(IntKey k) { return lookup(intNames, size_t(k)); }
std::string_view NameOf(RefKey k) { return lookup(refNames, size_t(k)); }
std::string_view NameOf(EventKey k) { return lookup(eventNames, size_t(k)); }

}  // namespace tarnvel::core
