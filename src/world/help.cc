#include "world/help.h"

#include <glob.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/path.h"
#include "core/help.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "text/color.h"
#include "text/unfold.h"
#include "world/world.h"

namespace tarnvel::world {

namespace {

constexpr std::string_view kText = "TEXT";

std::vector<std::string> helpFiles() {
  glob_t found{};
  int rc = ::glob(cfg.helpPath.c_str(), GLOB_NOSORT, nullptr, &found);
  std::vector<std::string> files;
  if (rc == 0) files.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  ::globfree(&found);
  std::sort(files.begin(), files.end());
  return files;
}

// U+2420, which the client's folding writes as a space it never breaks at.
constexpr std::string_view kHardSpace = "\xE2\x90\xA0";

// The free text without the blank lines before it and the white space
// after it; the first line keeps its indentation.
std::string_view trimText(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of('\n'), text.size()));
  const size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view()
                                       : text.substr(0, end + 1);
}

// In an indented line (a table, an example) every run of two or more spaces
// after the indentation keeps its width: folding would squeeze it to one
// space and the columns would no longer line up.
std::string keepColumns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool indented = false, leading = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out.push_back(c);
      leading = true;
      indented = i + 1 < text.size() && text[i + 1] == ' ';
      continue;
    }
    if (i == 0) indented = c == ' ';
    if (c != ' ') leading = false;
    const bool inRun = (i > 0 && text[i - 1] == ' ') ||
                       (i + 1 < text.size() && text[i + 1] == ' ');
    if (c == ' ' && indented && !leading && inRun) {
      out.append(kHardSpace);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string field(const recordjar::Record& r, std::string_view name) {
  auto it = r.find(name);
  return it == r.end() ? std::string() : it->second;
}

// The topics read so far and every word that already finds one of them.
struct Topics {
  std::vector<core::HelpTopic> list;
  std::set<std::string, std::less<>> taken;
};

// Adds the topic of one record, or warns why not.
void addTopic(const recordjar::Record& record, const std::string& path,
              Topics& topics) {
  core::HelpTopic topic;
  topic.name = decode::Keyword(field(record, "TOPIC"));
  if (topic.name.empty()) {
    log::Warnf("load warning, help topic without a name, skipping: {}\n", path);
    return;
  }
  const std::string text = field(record, kText);
  const std::string_view body = trimText(text);
  if (body.empty()) {
    log::Warnf("load warning, help topic without text, skipping: {} ({})\n",
               topic.name, path);
    return;
  }
  if (topics.taken.contains(topic.name)) {
    log::Warnf("load warning, help topic given twice, skipping: {} ({})\n",
               topic.name, path);
    return;
  }
  topics.taken.insert(topic.name);
  for (std::string& alias : decode::KeywordList(field(record, "ALIASES"))) {
    if (alias == topic.name) continue;
    if (!topics.taken.insert(alias).second) {
      log::Warnf(
          "load warning, help word taken by another topic, skipping: {} of "
          "{} ({})\n",
          alias, topic.name, path);
      continue;
    }
    topic.aliases.push_back(std::move(alias));
  }
  topic.text = text::Colorize(keepColumns(text::Unfold(body)));
  topics.list.push_back(std::move(topic));
}

void loadFile(const std::string& path, Topics& topics) {
  auto content = config::ReadFile(path);
  if (!content) {
    log::Warnf("Load error: {}\n", content.error().ToString());
    return;
  }
  std::istringstream in(std::move(*content));
  for (const recordjar::Record& record : recordjar::Read(in, kText)) {
    addTopic(record, path, topics);
  }
}

}  // namespace

int LoadHelp() {
  const std::vector<std::string> files = helpFiles();
  if (files.empty()) {
    log::Printf("No help topics found in: {}", cfg.helpPath);
    core::SetHelpTopics({});
    return 0;
  }
  log::Printf("Loading help from: {}", cfg.helpPath);
  Topics topics;
  for (const std::string& path : files) loadFile(path, topics);
  const int n = static_cast<int>(topics.list.size());
  core::SetHelpTopics(std::move(topics.list));
  log::Printf("Loaded {} help topics", n);
  return n;
}

}  // namespace tarnvel::world
