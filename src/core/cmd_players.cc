// Handlers of the commands by which players find and reach each other
// wherever they are: WHO, PAGE, REPLY, AWAY, and EMOTE for the room.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/gmcp_out.h"
#include "core/hard_space.h"
#include "core/message_color.h"
#include "core/player_texts.h"
#include "core/presence.h"
#include "core/thing.h"
#include "text/space.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

namespace {

using namespace texts;

constexpr int64_t kMinute = 60'000'000'000;

std::string upper(std::string_view s) { return text::ToUpperCapitalSharpS(s); }

// A note written as a sentence: ended with a full stop unless it already
// ends in a stop, a question or an exclamation.
std::string sentence(std::string_view note) {
  std::string out(note);
  if (!out.ends_with('.') && !out.ends_with('!') && !out.ends_with('?')) {
    out.append(kStop);
  }
  return out;
}

// The player in the game whose name is name (upper case), the first in UID
// order when two share it; nullptr when none.
ThingPtr playerNamed(std::string_view name) {
  for (const auto& [uid, p] : Players) {
    if (upper(p->As[AsKey::Name]) == name) return p;
  }
  return nullptr;
}

// The first word of input that is not a stop word, as typed, and the text
// after it (trimmed).
struct NameAndMessage {
  std::string_view name;
  std::string_view message;
};
NameAndMessage splitName(std::string_view input) {
  for (std::string_view w : text::SplitSpace(input)) {
    if (stopWords.contains(upper(w))) continue;
    const size_t after = size_t(w.data() + w.size() - input.data());
    return {w, text::TrimSpace(input.substr(after))};
  }
  return {};
}

// "idle 12m", "idle 2h5m": whole minutes; nothing under one minute.
std::string idleText(int64_t idle) {
  const int64_t minutes = idle / kMinute;
  if (minutes < 1) return {};
  std::string out(kWhoIdle);
  if (minutes >= 60) out += std::to_string(minutes / 60) + "h";
  if (minutes < 60 || minutes % 60 != 0) {
    out += std::to_string(minutes % 60) + "m";
  }
  return out;
}

// What WHO tells after a player's name: its idle time and away note.
std::string details(const ThingPtr& p) {
  std::vector<std::string> parts;
  if (std::string idle = idleText(IdleTime(p->UID())); !idle.empty()) {
    parts.push_back(std::move(idle));
  }
  const Presence* presence = FindPresence(p->UID());
  if (presence && presence->away) {
    std::string away(kWhoAway);
    if (!presence->awayNote.empty()) {
      away.append(kWhoNoteOpen).append(presence->awayNote);
    }
    parts.push_back(std::move(away));
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out.append(kWhoDetailSeparator);
    out.append(part);
  }
  return out;
}

std::vector<ThingPtr> byName(const Things& players) {
  std::vector<ThingPtr> out;
  for (const auto& [uid, p] : players) out.push_back(p);
  std::ranges::stable_sort(out, [](const ThingPtr& a, const ThingPtr& b) {
    return upper(a->As[AsKey::Name]) < upper(b->As[AsKey::Name]);
  });
  return out;
}

// Sends a page from the actor to to, and tells the actor when to is away.
// to's REPLY answers the actor from now on.
void page(state& s, const ThingPtr& to, std::string_view message) {
  const ThingPtr& actor = s.actor;
  const std::string& name = to->As[AsKey::Name];
  s.Msg(actor, kDone, kYouPage, name, kSaid, message);
  s.Msg(to, kDone, actor->As[AsKey::Name], kPagesYou, message);
  SendChannelText(*actor, "page", *actor, message);
  SendChannelText(*to, "page", *actor, message);
  Presence& theirs = PresenceOf(to->UID());
  if (theirs.away) {
    if (theirs.awayNote.empty()) {
      s.Msg(actor, kNotice, name, kIsAway, kStop);
    } else {
      s.Msg(actor, kNotice, name, kIsAway, kSaid, sentence(theirs.awayNote));
    }
  }
  theirs.pagedBy = actor->UID();
  theirs.pagedByName = actor->As[AsKey::Name];
}

}  // namespace

void WhoList(state& s) {
  const ThingPtr& actor = s.actor;
  const std::vector<ThingPtr> everyone = byName(Players);
  size_t longest = 0;
  for (const ThingPtr& p : everyone) {
    longest = std::max(longest, ShownWidth(p->As[AsKey::Name]));
  }
  s.Msg(actor, kDone, kWhoHeading, "\n\n", kReset);
  for (const ThingPtr& p : everyone) {
    const std::string& name = p->As[AsKey::Name];
    s.MsgAppend(actor, HardSpaces(2), name);
    if (std::string more = details(p); !more.empty()) {
      s.MsgAppend(actor, HardSpaces(longest - ShownWidth(name) + 2), more);
    }
    s.MsgAppend(actor, "\n");
  }
  if (everyone.size() == 1) {
    s.Msg(actor, kDone, kWhoOnePlayer);
  } else {
    s.Msg(actor, kDone, std::to_string(everyone.size()), kWhoPlayersAfterCount);
  }
}

void Page(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, kPageWhom);
    return;
  }
  const NameAndMessage typed = splitName(s.input);
  ThingPtr to = playerNamed(s.word.front());
  if (!to) {
    s.Msg(actor, kRefuse, kNoOneCalled, typed.name, kNoOneCalledEnd);
    return;
  }
  if (s.word.size() == 1) {
    s.Msg(actor, kNotice, kPageWhat, to->As[AsKey::Name], kAsk);
    return;
  }
  if (to == actor) {
    s.Msg(actor, kNotice, kPageSelf);
    return;
  }
  page(s, to, typed.message);
}

void Reply(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, kReplyWhat);
    return;
  }
  const Presence* mine = FindPresence(actor->UID());
  if (!mine || mine->pagedBy.empty()) {
    s.Msg(actor, kRefuse, kNoOneToReply);
    return;
  }
  // The pager as it paged, or under the same name when it has come back
  // into the game since.
  const std::string pagerName = mine->pagedByName;
  ThingPtr to = Find(Players, mine->pagedBy);
  if (!to) to = playerNamed(upper(pagerName));
  if (!to) {
    s.Msg(actor, kRefuse, pagerName, kPagerGone);
    return;
  }
  page(s, to, s.input);
}

void Away(state& s) {
  const ThingPtr& actor = s.actor;
  const std::string note = s.word.empty() ? std::string() : s.input;
  if (actor->HasFlag(IsKey::Player)) {
    Presence& p = PresenceOf(actor->UID());
    p.away = true;
    p.awayNote = note;
  }
  if (note.empty()) {
    s.Msg(actor, kDone, kYouAreAway, kStop);
  } else {
    s.Msg(actor, kDone, kYouAreAway, kSaid, sentence(note));
  }
}

void Emote(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, kEmoteWhat);
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  if (here && Crowded(*here)) {
    s.Msg(actor, kNotice, kEmoteCrowded);
    return;
  }
  // "'s eyes light up" follows the name without a space.
  const bool joined = s.input.starts_with('\'') || s.input.starts_with(',');
  const std::string line =
      actor->As[AsKey::UTheName] + (joined ? "" : " ") + s.input;
  s.Msg(actor, kDone, line);
  if (here) s.Msg(here, kNotice, line);
}

}  // namespace tarnvel::core
