#include "core/help.h"

#include <algorithm>
#include <map>

#include "core/command.h"

namespace tarnvel::core {

namespace {

std::vector<HelpTopic> topics;
// Every name and alias to the index of its topic in topics.
std::map<std::string, size_t, std::less<>> index;

}  // namespace

void SetHelpTopics(std::vector<HelpTopic> given) {
  topics = std::move(given);
  std::ranges::stable_sort(topics, std::less<>(), &HelpTopic::name);
  // Names first, so that a topic's own name finds it even where another
  // lists the same word as an alias.
  index.clear();
  for (size_t i = 0; i < topics.size(); ++i)
    index.try_emplace(topics[i].name, i);
  for (size_t i = 0; i < topics.size(); ++i) {
    for (const std::string& alias : topics[i].aliases)
      index.try_emplace(alias, i);
  }
}

const std::vector<HelpTopic>& HelpTopics() { return topics; }

const HelpTopic* FindHelp(std::string_view word) {
  auto it = index.find(word);
  return it == index.end() ? nullptr : &topics[it->second];
}

std::vector<std::string> CommandsWithoutHelp() {
  std::vector<std::string> missing;
  for (const std::string& w : commandNames) {
    if (!FindHelp(w)) missing.push_back(w);
  }
  return missing;
}

}  // namespace tarnvel::core
