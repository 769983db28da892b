// The checker's pass over the help: every command a player may type should
// have a topic that HELP finds.
#include "core/help.h"
#include "world/check_passes.h"

namespace tarnvel::world {

void CheckHelp(const CheckInput&, Findings& found) {
  if (core::HelpTopics().empty()) return;
  for (const std::string& word : core::CommandsWithoutHelp()) {
    found.push_back(Finding{
        {}, {}, Severity::kWarning, "command without a help topic: " + word});
  }
}

}  // namespace tarnvel::world
