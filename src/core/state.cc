/*
 * Turns a line of text into a handler call and posts what the handler said. A typed line passes
 * through Parse, which resolves recall and echoes, then preParse, which takes BWL, then parse,
 * which splits it and runs the handler. Output collects in buffers keyed by recipient until
 * mailman posts them, so who has a buffer by then decides who gets a location's text. Sub-commands
 * enter at parse, as the lock is already held, and leave delivery to the command that started
 * them.
 */
#include "core/state.h"

#include <chrono>
#include <mutex>

#include "core/bwl.h"
#include "core/command.h"
#include "core/gmcp_out.h"
#include "core/message_color.h"
#include "core/presence.h"
#include "mailbox/mailbox.h"
#include "metrics/catalog.h"
#include "text/space.h"
#include "text/unicode_case.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kEh = "Eh?";
constexpr std::string_view kSelf = "SELF";

// The history recall keys: "!" is the most recent line, "!!!" the third.
int recallIndex(std::string_view line) {
  if (line == "!") return 0;
  if (line == "!!") return 1;
  if (line == "!!!") return 2;
  return -1;
}

// While a command runs its actor answers to "SELF"; afterwards it gets its
// own dynamic alias back (absent comes back as empty), unless the command
// destroyed it. Restores on every way out, a throwing handler included.
class SelfAlias {
 public:
  // A nested command of the same actor keeps "SELF" and puts "SELF" back; the outermost guard
  // restores the real alias.
  explicit SelfAlias(Thing& actor)
      : actor_(actor), kept_(actor.As[AsKey::DynamicAlias]) {
    actor_.As.Set(AsKey::DynamicAlias, std::string(kSelf));
  }
  ~SelfAlias() {
    if (!actor_.HasFlag(IsKey::Freed))
      actor_.As.Set(AsKey::DynamicAlias, std::move(kept_));
  }
  SelfAlias(const SelfAlias&) = delete;
  SelfAlias& operator=(const SelfAlias&) = delete;

 private:
  Thing& actor_;
  std::string kept_;
};

// Output of a command whose handler threw is not delivered: it would be
// half a reply, and it must not leak into the connection's next command.
class ClearBuffers {
 public:
  explicit ClearBuffers(Buffers& b) : b_(b) {}
  ~ClearBuffers() { b_.byThing.clear(); }
  ClearBuffers(const ClearBuffers&) = delete;
  ClearBuffers& operator=(const ClearBuffers&) = delete;

 private:
  Buffers& b_;
};

size_t lengthOf(const Buffers& b, const Thing* t) {
  auto it = b.byThing.find(t);
  return it == b.byThing.end() ? 0 : it->second.text.size();
}

}  // namespace

std::string state::Parse(std::string_view raw) {
  std::string line(raw);
  int recall = recallIndex(line);
  if (recall >= 0) line = history[recall];
  line = std::string(text::TrimSpace(line));

  // The echo goes into the same buffers as the reply, ahead of it, so one delivery carries both.
  // It also gives the actor a buffer, which makes mailman skip it when posting its location's
  // text.
  if (!line.empty()) Msg(actor, kEcho, ">", line, kReset);
  std::string ran = preParse(line, false);

  // A blank line counts as a line here: after "look" the first one shifts the history to "",
  // "look", and a second equals history[0] and is dropped.
  if (recall < 0 && ran != "/!" && ran != "/HISTORY" && line != history[0]) {
    history[2] = std::move(history[1]);
    history[1] = std::move(history[0]);
    history[0] = line;
  }
  return ran;
}

std::string state::Script(std::string_view text) {
  return preParse(text, true);
}

std::string state::preParse(std::string_view text, bool scripting) {
  auto trimmed = text::TrimSpace(text);
  if (trimmed.empty()) return {};
  const auto asked = std::chrono::steady_clock::now();
  std::lock_guard lock(BWL);
  const auto got = std::chrono::steady_clock::now();
  metrics::WorldLockWait.Observe(got - asked);
  metrics::Commands.Add();
  // Declared after the lock, so it is destroyed first and the buffers are emptied while BWL is
  // still held. After a throw this drops the echo too.
  ClearBuffers clear(*buf);
  parse(trimmed, scripting);
  mailman();
  metrics::WorldLockHeld.Observe(std::chrono::steady_clock::now() - got);
  return cmd;
}

void state::parse(std::string_view text, bool scripting) {
  cmd.clear();
  input.clear();
  word.clear();

  auto fields = text::SplitSpace(text);
  size_t first = fields.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string w = text::ToUpperCapitalSharpS(fields[i]);
    if (stopWords.contains(w)) continue;
    if (first == fields.size()) {
      first = i;
      cmd = std::move(w);
    } else {
      word.push_back(std::move(w));
    }
  }
  if (!scripting) NoteTyped(*this);
  if (first == fields.size()) {
    Msg(actor, kEh);
    return;
  }
  // cmd is already set, so Parse still returns the refused word and keeps the line in its history.
  if (!scripting && cmd.starts_with('$')) {
    Msg(actor, kEh);
    return;
  }

  const std::string_view& c = fields[first];
  // The fields are views into text, so pointer distance gives the offset: in "the say hello",
  // "say" starts at 4 and ends at 7, leaving "hello". Stop words after the command stay in input.
  auto after = static_cast<size_t>(c.data() + c.size() - text.data());
  input = std::string(text::TrimSpace(text.substr(after)));

  Handler handler = handlerFor(cmd);
  if (handler == nullptr) {
    Msg(actor, kEh);
    return;
  }
  SelfAlias self(*actor);
  handler(*this);
}

void state::subparse(std::string_view text) {
  state sub;
  sub.actor = actor;
  sub.buf = buf;
  sub.parse(text, true);
}

void state::subparseFor(const ThingPtr& other, std::string_view text) {
  ThingPtr where = actor->Ref[RefKey::Where];
  size_t mine = lengthOf(*buf, actor.get());
  size_t there = where ? lengthOf(*buf, where.get()) : 0;

  state sub;
  sub.actor = other;
  sub.buf = buf;
  sub.parse(text, true);

  // With no output of its own the actor gets the location's text from mailman, and a copy would
  // repeat it. Otherwise only the part past the old length is copied: "\nbefore" becomes
  // "\nbefore\ntheirs".
  if (mine == 0 || !where) return;
  auto it = buf->byThing.find(where.get());
  if (it == buf->byThing.end() || it->second.text.size() <= there) return;
  std::string added = it->second.text.substr(there);
  bufferFor(actor).append(added);
}

void state::mailman() {
  for (const auto& [key, entry] : buf->byThing) {
    if (!entry.to) continue;
    const std::string& uid = entry.to->UID();
    if (mailbox::Exists(uid)) {
      mailbox::Send(uid, true, entry.text);
      continue;
    }
    for (const auto& [playerUID, player] : entry.to->Who) {
      if (!buf->byThing.contains(player.get()))
        mailbox::Send(playerUID, false, entry.text);
    }
  }
  buf->byThing.clear();
}

void state::StatusUpdate(const ThingPtr& player) {
  SendCharVitals(*player);
  // The literal is split before the 8 because a hex escape takes every hex digit that follows it.
  mailbox::Send(player->UID(), false,
                fmt::format("{} Health: {}/{}\x1b"
                            "8",
                            player->As[AsKey::StatusSeq],
                            player->Int[IntKey::HealthCurrent],
                            player->Int[IntKey::HealthMaximum]));
}

std::string& state::bufferFor(const ThingPtr& to) {
  auto [it, added] = buf->byThing.try_emplace(to.get());
  if (added) it->second.to = to;
  return it->second.text;
}

void state::logLine(std::string_view text, std::source_location where) const {
  log::Line(fmt::format("[{}] {}", actor ? actor->UID() : "", text), where);
}

state NewState(const ThingPtr& actor) {
  state s;
  s.actor = actor;
  return s;
}

// The buffers belong to this local state, so a throwing handler's output vanishes with it and
// needs no guard.
void Script(const ThingPtr& actor, std::string_view input) {
  state s = NewState(actor);
  s.parse(input, true);
  s.mailman();
}

}  // namespace tarnvel::core
