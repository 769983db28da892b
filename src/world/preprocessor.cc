#include "world/preprocessor.h"

#include <re2/re2.h>

#include <map>
#include <string>
#include <string_view>

#include "log/log.h"
#include "recordjar/decode/decode.h"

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

struct preprocess {
  recordjar::Jar& jar;
  std::map<std::string, size_t, std::less<>> lookup;
  RE2 pattern{kAtRef};
  size_t recIdx = 0;

  bool findAtRef(std::string_view data, atRef& found) const {
    re2::StringPiece submatch[2];
    if (!pattern.Match(data, 0, data.size(), RE2::UNANCHORED, submatch, 2)) {
      return false;
    }
    found.at = static_cast<size_t>(submatch[0].data() - data.data());
    found.end = static_cast<size_t>(submatch[1].data() - data.data()) +
                submatch[1].size();
    found.name = std::string(submatch[1].data(), submatch[1].size());
    return true;
  }

  template <typename... Args>
  void ifLog(bool test, fmt::format_string<Args...> format, Args&&... args) {
    if (!test) return;
    log::CountWarning();
    log::Line("    " + fmt::format(format, std::forward<Args>(args)...));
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

void PreProcessor(recordjar::Jar& j) {
  log::Line("  Pre-processing");
  preprocess p{j};
  p.buildRefLookup();
  p.process();
}

}  // namespace tarnvel::world
