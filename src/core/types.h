// The closed key enumerations of a Thing's attribute maps and flag set, with
// the name tables the dump, the event log and the thing records print.
#ifndef TARNVEL_CORE_TYPES_H_
#define TARNVEL_CORE_TYPES_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnvel::core {

// Keys of Thing::As. Values run from 0 without gaps. The load-time keys that
// the game's names write with a leading underscore ("_North") are spelt with
// a trailing one here (North_), because a leading underscore before a
// capital is reserved in C++; asNames holds their real names.
enum class AsKey : uint8_t {
  BadAsKey,
  North_,
  Northeast_,
  East_,
  Southeast_,
  South_,
  Southwest_,
  West_,
  Northwest_,
  Up_,
  Down_,
  Account,
  Barrier,
  Blocker,
  Description,
  DynamicAlias,
  DynamicQualifier,
  Gender,
  Name,
  OnCleanup,
  OnReset,
  Password,
  Ref,
  Salt,
  StatusSeq,
  TheName,
  TriggerType,
  UID,
  UName,
  UTheName,
  VetoClose,
  VetoCombat,
  VetoDrop,
  VetoGet,
  VetoHold,
  VetoJunk,
  VetoOpen,
  VetoPut,
  VetoPutIn,
  VetoRead,
  VetoRemove,
  VetoTake,
  VetoTakeOut,
  VetoWear,
  VetoWield,
  Writing,
  Zone,
};
inline constexpr int kAsKeys = 47;

// Keys of Thing::Any.
enum class AnyKey : uint8_t {
  BadAnyKey,
  Alias,
  BarrierAllow,
  BarrierDeny,
  Body,
  Holdable,
  OnAction,
  Opponents,
  Permissions,
  Qualifier,
  Wearable,
  Wieldable,
  Holding_,
  Wearing_,
  Wielding_,
};
inline constexpr int kAnyKeys = 15;

// Keys of Thing::Int. Keys 1 to 24 are six groups of four timing values, one
// group per event; the first key of a group equals the event's EventKey.
enum class IntKey : uint8_t {
  BadIntKey,
  ActionAfter,
  ActionJitter,
  ActionDueAt,
  ActionDueIn,
  CleanupAfter,
  CleanupJitter,
  CleanupDueAt,
  CleanupDueIn,
  CombatAfter,
  CombatJitter,
  CombatDueAt,
  CombatDueIn,
  HealthAfter,
  HealthJitter,
  HealthDueAt,
  HealthDueIn,
  ResetAfter,
  ResetJitter,
  ResetDueAt,
  ResetDueIn,
  TriggerAfter,
  TriggerJitter,
  TriggerDueAt,
  TriggerDueIn,
  Created,
  HealthCurrent,
  HealthMaximum,
  HealthRestore,
};
inline constexpr int kIntKeys = 29;

// Keys of Thing::Ref. North..Down are a location's exits.
enum class RefKey : uint8_t {
  BadRefKey,
  North,
  Northeast,
  East,
  Southeast,
  South,
  Southwest,
  West,
  Northwest,
  Up,
  Down,
  Opponent,
  Origin,
  Where,
};
inline constexpr int kRefKeys = 14;

// Flag bits of Thing::Is. The set is 32 bits wide; bits 16-31 are unused.
enum class IsKey : uint32_t {
  None = 0,
  Container = 1u << 0,
  Dark = 1u << 1,
  Freed = 1u << 2,
  HasBody = 1u << 3,
  Holding = 1u << 4,
  Location = 1u << 5,
  NPC = 1u << 6,
  Narrative = 1u << 7,
  Open = 1u << 8,
  Player = 1u << 9,
  Spawnable = 1u << 10,
  Start = 1u << 11,
  Wait = 1u << 12,
  Wielding = 1u << 13,
  Wearing = 1u << 14,
  Open_ = 1u << 15,
  // Composite: Holding|Wielding|Wearing.
  Using = (1u << 4) | (1u << 13) | (1u << 14),
};
inline constexpr int kIsKeys = 16;

constexpr IsKey operator|(IsKey a, IsKey b) {
  return IsKey(uint32_t(a) | uint32_t(b));
}
constexpr IsKey operator&(IsKey a, IsKey b) {
  return IsKey(uint32_t(a) & uint32_t(b));
}
constexpr IsKey operator~(IsKey a) { return IsKey(~uint32_t(a)); }
constexpr IsKey& operator|=(IsKey& a, IsKey b) { return a = a | b; }
constexpr IsKey& operator&=(IsKey& a, IsKey b) { return a = a & b; }

// Returns true when set has any of the bits of flags.
constexpr bool Has(IsKey set, IsKey flags) {
  return (uint32_t(set) & uint32_t(flags)) != 0;
}

// Keys of Thing::Event. Each value is the first IntKey of the event's timing
// group: the keys of event E are E+AfterOffset ... E+DueInOffset.
enum class EventKey : uint8_t {
  Action = 1,
  Cleanup = 5,
  Combat = 9,
  Health = 13,
  Reset = 17,
  Trigger = 21,
};

// Every event kind, in key order.
inline constexpr std::array<EventKey, 6> kEventKeys = {
    EventKey::Action, EventKey::Cleanup, EventKey::Combat,
    EventKey::Health, EventKey::Reset,   EventKey::Trigger};

inline constexpr int AfterOffset = 0;
inline constexpr int JitterOffset = 1;
inline constexpr int DueAtOffset = 2;
inline constexpr int DueInOffset = 3;

// Returns the IntKey of one timing value of event e (offset 0 to 3).
constexpr IntKey EventInt(EventKey e, int offset) {
  return IntKey(uint8_t(e) + offset);
}

// Name tables indexed by key value.
extern const std::array<std::string_view, kAsKeys> asNames;
extern const std::array<std::string_view, kAnyKeys> anyNames;
extern const std::array<std::string_view, kIntKeys> intNames;
extern const std::array<std::string_view, kRefKeys> refNames;
// Flag names by bit number, bit 0 ("Container") first.
extern const std::array<std::string_view, kIsKeys> isNames;
// Event names indexed by EventKey value; the entries between the six event
// keys are empty.
extern const std::array<std::string_view, 22> eventNames;

// Convenience lookups into the tables above; an out-of-range key gives "".
std::string_view NameOf(AsKey k);
std::string_view NameOf(AnyKey k);
std::string_view NameOf(IntKey k);
std::string_view NameOf(RefKey k);
std::string_view NameOf(EventKey k);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_TYPES_H_
