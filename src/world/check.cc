#include "world/check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "log/place.h"
#include "world/check_input.h"
#include "world/check_passes.h"
#include "world/help.h"
#include "world/world.h"

namespace tarnvel::world {
namespace {

using Pass = void (*)(const CheckInput&, Findings&);

// One kind of fault each; a new kind is a new row.
constexpr Pass kPasses[] = {
    CheckZones, CheckRefs,   CheckFields, CheckExits,
    CheckDoors, CheckThings, CheckHelp,
};

// A warning of the load as a finding. The loader's own lines begin "load
// warning, " and some end in the file they are about, which the finding
// names already.
Finding fromLoad(const log::Place& place, std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with('\n')) text.remove_suffix(1);
  if (text.starts_with("load warning, ")) text.remove_prefix(14);
  if (!place.file.empty() && text.ends_with(": " + place.file))
    text.remove_suffix(place.file.size() + 2);
  return Finding{place.file, place.record, Severity::kWarning,
                 std::string(text)};
}

// Where a finding's record is in its file; 0 for the file as a whole.
size_t position(const CheckInput& in, const Finding& f) {
  if (f.record.starts_with('#')) return std::stoul(f.record.substr(1)) - 1;
  for (const ZoneSeen& z : in.Zones()) {
    if (z.path != f.file) continue;
    size_t index = 0;
    if (CheckInput::Record(z, f.record, &index)) return index;
  }
  return 0;
}

// Files in load order (ascending names), the world as a whole last; within
// a file, records in file order; otherwise in the order found.
void sortByPlace(const CheckInput& in, Findings& found) {
  std::vector<std::pair<size_t, Finding>> keyed;
  for (Finding& f : found) keyed.emplace_back(position(in, f), std::move(f));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) {
                     if (a.second.file != b.second.file) {
                       if (a.second.file.empty()) return false;
                       if (b.second.file.empty()) return true;
                       return a.second.file < b.second.file;
                     }
                     return a.first < b.first;
                   });
  found.clear();
  for (auto& [pos, f] : keyed) found.push_back(std::move(f));
}

}  // namespace

Findings Check() {
  Findings found;
  std::vector<ZoneSeen> zones;
  {
    log::CaptureWarnings capture(
        [&found](const log::Place& place, std::string_view text) {
          found.push_back(fromLoad(place, text));
        });
    auto loaded = Load([&zones](ZoneSeen z) { zones.push_back(std::move(z)); });
    if (!loaded) {
      return {Finding{"", "", Severity::kWarning, loaded.error().ToString()}};
    }
    LoadHelp();
  }
  const CheckInput in(std::move(zones));
  for (Pass pass : kPasses) pass(in, found);
  sortByPlace(in, found);
  return found;
}

}  // namespace tarnvel::world
