// Handlers of the commands by which players and creatures talk and act for
// others to see: SAY, SHOUT, SNEEZE, TELL, WHISPER and the scripted $ACT,
// and the connection commands /WHO and /WHOAMI.
//
// Speech is noticed next door, a shout or a sneeze two exits away; a
// crowded location can neither be spoken in nor hear what goes on nearby.
#include <string>
#include <string_view>

#include "core/command.h"
#include "core/gmcp_out.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/radius.h"
#include "core/thing.h"

namespace tarnvel::core {

namespace {

// Two spaces that folding never breaks.
constexpr std::string_view kIndent = "\xE2\x90\xA0\xE2\x90\xA0";

constexpr std::string_view kTooCrowded =
    "It's too crowded for you to be heard.";
constexpr std::string_view kToYourself = "Talking to yourself again?";
constexpr std::string_view kTalkingNearby = "You hear talking nearby.";

size_t playersIn(const ThingPtr& l) { return l ? l->Who.size() : 0; }

bool crowded(const ThingPtr& l) {
  return playersIn(l) >= static_cast<size_t>(cfg.crowdSize);
}

// What talker said on channel, for the GMCP clients of the players in
// here (the talker among them).
void channelToRoom(const ThingPtr& here, std::string_view channel,
                   const Thing& talker, std::string_view text) {
  if (!here) {
    SendChannelText(talker, channel, talker, text);
    return;
  }
  for (const auto& [uid, p] : here->Who)
    SendChannelText(*p, channel, talker, text);
}

// Tells every location of ring that has players and is not crowded.
template <typename... Texts>
void nearby(state& s, const std::vector<ThingPtr>& ring,
            const Texts&... texts) {
  for (const ThingPtr& n : ring) {
    if (playersIn(n) >= 1 && !crowded(n)) s.Msg(n, texts...);
  }
}

// The rings of the actor's location, or none at all when it is nowhere.
std::vector<std::vector<ThingPtr>> around(const ThingPtr& here, int size) {
  if (!here) return std::vector<std::vector<ThingPtr>>(size + 1);
  return radius(size, here);
}

// The player or thing in here that the first phrase of the words names.
ThingPtr addressee(state& s, const ThingPtr& here) {
  if (!here) return nullptr;
  MatchResult m = match(s.word, {here}, false);
  if (m.results.empty()) return nullptr;
  const std::string& uid = m.results.front();
  if (ThingPtr p = Find(here->Who, uid)) return p;
  return Find(here->In, uid);
}

// Handles everything TELL and WHISPER share up to the message itself: verb
// is how the refusal for a missing addressee puts it, ask how the question
// for a missing message does. Returns the addressee when the command goes
// on, else nullptr.
ThingPtr addressed(state& s, const ThingPtr& here, std::string_view verb,
                   std::string_view ask) {
  ThingPtr to = addressee(s, here);
  if (crowded(here)) {
    s.Msg(s.actor, kNotice, kTooCrowded);
    return nullptr;
  }
  if (!to) {
    s.Msg(s.actor, kRefuse, "You see no '", s.word.front(), "' to ", verb,
          " to.");
    return nullptr;
  }
  if (s.word.size() == 1) {
    s.Msg(s.actor, kNotice, "What did you want to ", ask, " to ",
          to->As[AsKey::TheName], "?");
    return nullptr;
  }
  return to;
}

}  // namespace

void Say(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "What did you want to say?");
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  if (crowded(here)) {
    s.Msg(actor, kNotice, kTooCrowded);
    return;
  }
  size_t others = playersIn(here) - (here && here->Who.contains(actor->UID()));
  if (others == 0) {
    s.Msg(actor, kNotice, kToYourself);
  } else {
    s.Msg(actor, kDone, "You say: ", s.input);
    s.Msg(here, kNotice, actor->As[AsKey::UTheName], " says: ", s.input);
    channelToRoom(here, "say", *actor, s.input);
  }
  nearby(s, around(here, 1)[1], kNotice, kTalkingNearby);
}

void Shout(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "What did you want to shout?");
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  if (crowded(here)) {
    s.Msg(actor, kNotice,
          "Even shouting, it's too crowded for you to be heard.");
    return;
  }
  s.Msg(actor, kDone, "You shout: ", s.input);
  channelToRoom(here, "shout", *actor, s.input);
  if (here) {
    s.Msg(here, kNotice, actor->As[AsKey::UTheName], " shouts: ", s.input);
  }
  auto rings = around(here, 2);
  nearby(s, rings[1], kNotice, "You hear someone shout: ", s.input);
  nearby(s, rings[2], kNotice, "You hear shouting nearby.");
}

void Sneeze(state& s) {
  const ThingPtr& actor = s.actor;
  s.Msg(actor, kDone, "You sneeze. Aaahhhccchhhooo!");
  ThingPtr here = actor->Ref[RefKey::Where];
  if (crowded(here)) return;
  if (here) s.Msg(here, kNotice, actor->As[AsKey::UTheName], " sneezes.");
  auto rings = around(here, 2);
  nearby(s, rings[1], kNotice, "You hear a loud sneeze.");
  nearby(s, rings[2], kNotice, "You hear a sneeze.");
}

void Tell(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "You go to tell someone something...");
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  ThingPtr to = addressed(s, here, "talk", "say");
  if (!to) return;
  if (to == actor) {
    s.Msg(actor, kNotice, kToYourself);
    return;
  }
  const std::string said = StripMatch(to, s.input);
  const std::string& name = to->As[AsKey::TheName];
  const std::string& speaker = actor->As[AsKey::UTheName];
  s.Msg(actor, kDone, "You say to ", name, ": ", said);
  s.Msg(to, kDone, speaker, " says to you: ", said);
  SendChannelText(*actor, "tell", *actor, said);
  SendChannelText(*to, "tell", *actor, said);
  s.Msg(here, kNotice, speaker, " says to ", name, ": ", said);
  nearby(s, around(here, 1)[1], kNotice, kTalkingNearby);
}

void Whisper(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "You go to whisper something to someone...");
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  ThingPtr to = addressed(s, here, "whisper", "whisper");
  if (!to) return;
  const std::string& speaker = actor->As[AsKey::UTheName];
  if (to == actor) {
    s.Msg(actor, kNotice, "You quietly mutter to yourself.");
    s.Msg(here, kNotice, speaker, " quietly mutters to themself.");
    return;
  }
  const std::string said = StripMatch(to, s.input);
  const std::string& name = to->As[AsKey::TheName];
  s.Msg(actor, kDone, "You whisper to ", name, ": ", said);
  s.Msg(to, kDone, speaker, " whispers to you: ", said);
  SendChannelText(*actor, "whisper", *actor, said);
  SendChannelText(*to, "whisper", *actor, said);
  s.Msg(here, kNotice, speaker, " whispers something to ", name, ".");
}

void Act(state& s) {
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "What did you want to act out?");
    return;
  }
  const std::string& name = actor->As[AsKey::UTheName];
  s.Msg(actor, kDone, name, " ", s.input);
  ThingPtr here = actor->Ref[RefKey::Where];
  if (here && !crowded(here)) s.Msg(here, kNotice, name, " ", s.input);
}

void Who(state& s) {
  const ThingPtr& actor = s.actor;
  if (Players.size() == 1) {
    s.Msg(actor, kDone, "You are all alone in this world.");
    return;
  }
  s.Msg(actor, kDone, "Other players:\n\n", kReset);
  for (const auto& [uid, p] : Players) {
    if (uid == actor->UID()) continue;
    s.MsgAppend(actor, kIndent, p->As[AsKey::Name], "\n");
  }
  s.Msg(actor, kDone,
        "Current player population: ", std::to_string(Players.size()));
}

void WhoAmI(state& s) {
  s.Msg(s.actor, kDone, "You are ", s.actor->As[AsKey::UName], ".");
}

}  // namespace tarnvel::core
