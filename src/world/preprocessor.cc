#include "world/preprocessor.h"

#include <re2/re2.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "log/place.h"
#include "recordjar/decode/decode.h"
#include "world/record_name.h"

namespace tarnvel::world {
namespace {

// "@", a name of Unicode letters, ASCII digits, "_" and "-", then one
// character that cannot be part of a name, or the end of the value.
constexpr std::string_view kAtRef = R"((?:@)([\pL\d_-]+)(?:[^\pL\d_-]|$))";

// Where the first reference of a value is: the "@" and the end of the name.
struct atRef {
  size_t at = 0;
  size_t end = 0;
  std::string name;
};

// The first reference in data at or after from.
bool findAtRef(const RE2& pattern, std::string_view data, size_t from,
               atRef& found) {
  re2::StringPiece submatch[2];
  if (!pattern.Match(data, from, data.size(), RE2::UNANCHORED, submatch, 2)) {
    return false;
  }
  found.at = static_cast<size_t>(submatch[0].data() - data.data());
  found.end = static_cast<size_t>(submatch[1].data() - data.data()) +
              submatch[1].size();
  found.name = std::string(submatch[1].data(), submatch[1].size());
  return true;
}

struct preprocess {
  recordjar::Jar& jar;
  std::map<std::string, size_t, std::less<>> lookup;
  RE2 pattern{kAtRef};
  size_t recIdx = 0;

  bool findAtRef(std::string_view data, atRef& found) const {
    return world::findAtRef(pattern, data, 0, found);
  }

  template <typename... Args>
  void ifLog(bool test, fmt::format_string<Args...> format, Args&&... args) {
    if (!test) return;
    log::Warn("    " + fmt::format(format, std::forward<Args>(args)...));
  }

  void buildRefLookup() {
    for (size_t x = 0; x < jar.size(); ++x) {
      auto it = jar[x].find("REF");
      if (it == jar[x].end()) continue;
      std::string ref = decode::Keyword(it->second);
      if (!ref.empty() && ref.front() != '@') lookup[ref] = x;
    }
  }

  void process() {
    for (recIdx = 0; recIdx < jar.size(); ++recIdx) {
      // The header's warnings are about the file as a whole.
      std::optional<log::InRecord> place;
      if (recIdx > 0) place.emplace(RecordName(jar[recIdx], recIdx));
      for (auto& [field, value] : jar[recIdx]) {
        value = expandAtRef(field, value, "");
      }
    }
  }

  bool isSeen(std::string_view field, std::string_view ref,
              std::string_view seen) {
    if (seen.empty()) return false;
    if (seen.find("@" + std::string(ref) + ",") == std::string_view::npos) {
      return false;
    }
    std::string recRef;
    if (auto it = jar[recIdx].find("REF"); it != jar[recIdx].end()) {
      recRef = it->second;
    }
    ifLog(true, "@ref Loop: {}, field: {}, loop: {}@{}", recRef, field, seen,
          ref);
    return true;
  }

  std::string expandAtRef(const std::string& field, std::string data,
                          const std::string& seen) {
    if (data.empty() || data.find('@') == std::string::npos) return data;
    atRef found;
    if (!findAtRef(data, found)) return data;
    std::string ref = decode::Keyword(found.name);
    std::string before = data.substr(0, found.at);
    std::string after = data.substr(found.end);

    // A reference on REF, or one closing a loop, is dropped and the rest of
    // the value left as it is.
    if (field == "REF") {
      ifLog(true, "@ref not allowed on REF fields: @{}", ref);
      return before + after;
    }
    if (isSeen(field, ref, seen)) return before + after;

    std::string replacement;
    auto rec = lookup.find(ref);
    if (rec == lookup.end()) {
      ifLog(true, "@ref record not found, field: {}, @ref: @{}", field, ref);
    } else if (auto target = jar[rec->second].find(field);
               target == jar[rec->second].end()) {
      ifLog(true, "@ref field not found, ref: {}, field: {}", ref, field);
    } else {
      replacement = expandAtRef(field, target->second, seen + "@" + ref + ", ");
      // The referenced field is expanded once, for every later user.
      target->second = replacement;
    }
    return expandAtRef(field, before + replacement + after, seen);
  }
};

}  // namespace

std::vector<std::string> AtRefs(std::string_view field,
                                std::string_view value) {
  std::vector<std::string> refs;
  if (field == "REF" || value.find('@') == std::string_view::npos) return refs;
  static const RE2 pattern{kAtRef};
  atRef found;
  // The character after a name belongs to the match but not to the
  // reference, so the next search starts right after the name.
  for (size_t from = 0; findAtRef(pattern, value, from, found);
       from = found.end) {
    refs.push_back(decode::Keyword(found.name));
  }
  return refs;
}

void PreProcessor(recordjar::Jar& j) {
  log::Line("  Pre-processing");
  preprocess p{j};
  p.buildRefLookup();
  p.process();
}

}  // namespace tarnvel::world
