// The handler of HELP: the list of topics, laid out in columns to the
// player's width, or the text of one topic.
#include <algorithm>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/hard_space.h"
#include "core/help.h"
#include "core/message_color.h"
#include "core/player_texts.h"

namespace tarnvel::core {

namespace {

using namespace texts;

// Hard spaces before each row, and between the widest name and the next.
constexpr size_t kIndent = 2;
constexpr size_t kGap = 2;

// The topic names in as many columns as the player's width holds (at least
// one), filled column by column so that they read down in name order. A row
// holds no padding after its last name.
std::vector<std::string> columns(const std::vector<HelpTopic>& topics,
                                 int width) {
  size_t longest = 0;
  for (const HelpTopic& t : topics) {
    longest = std::max(longest, ShownWidth(t.name));
  }
  const size_t cell = longest + kGap;
  // The client folds to the width less 2; the last cell needs no gap.
  const size_t room = size_t(std::max(width - 2, 0)) + kGap - kIndent;
  const size_t n = topics.size();
  const size_t across = std::clamp<size_t>(room / cell, 1, n);
  const size_t rows = (n + across - 1) / across;
  std::vector<std::string> lines(rows, HardSpaces(kIndent));
  for (size_t i = 0; i < n; ++i) {
    std::string& line = lines[i % rows];
    const std::string& name = topics[i].name;
    line.append(name);
    if (i + rows < n) line.append(HardSpaces(cell - ShownWidth(name)));
  }
  return lines;
}

void listTopics(state& s) {
  const std::vector<HelpTopic>& topics = HelpTopics();
  if (topics.empty()) {
    s.Msg(s.actor, kRefuse, kHelpNone);
    return;
  }
  s.Msg(s.actor, kHelpTopics, "\n");
  for (const std::string& line : columns(topics, s.width)) {
    s.MsgAppend(s.actor, "\n", line);
  }
  s.Msg(s.actor, "\n", kHelpHowTo);
}

}  // namespace

void Help(state& s) {
  if (s.word.empty()) {
    listTopics(s);
    return;
  }
  // Topic names hold no spaces, as they are read: "HELP new player" finds
  // the topic NEWPLAYER.
  std::string key;
  for (const std::string& w : s.word) key += w;
  const HelpTopic* topic = FindHelp(key);
  if (!topic) {
    s.Msg(s.actor, kRefuse, kNoHelpOn, s.input, kNoHelpOnEnd);
    return;
  }
  s.Msg(s.actor, kDone, topic->name, kReset, "\n\n", topic->text);
}

}  // namespace tarnvel::core
