#include "login/player_file.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "config/path.h"
#include "core/pending_save.h"
#include "core/save_writer.h"

namespace tarnvel::login {

namespace {

// A wait that finishes once the writer's saves of key before now are done.
std::shared_ptr<core::PendingSave> afterSaves(std::string_view key) {
  auto settled = std::make_shared<core::PendingSave>();
  core::Writer()->After(key, [settled] { settled->Finish(true); });
  return settled;
}

}  // namespace

std::expected<std::string, PlayerFileError> ReadPlayerFile(
    const std::string& path) {
  auto content = config::ReadFile(path);
  if (!content) {
    const int err = content.error().code;
    return std::unexpected(PlayerFileError{content.error().ToString(),
                                           err == ENOENT || err == ENOTDIR});
  }
  return std::move(*content);
}

bool EndsWithRecordEnd(std::string_view content) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!content.empty() && blank(content.back())) content.remove_suffix(1);
  const std::size_t start = content.rfind('\n') + 1;  // npos + 1 is 0
  return content.substr(start) == "%%";
}

// (No early co_return and no local shared_ptr across the co_await: g++ 12
// destroys such a local twice.)
asio::awaitable<void> SavesSettled(std::string_view key) {
  if (core::Writer() != nullptr) {
    co_await core::PendingSave::Wait(afterSaves(key));
  }
}

}  // namespace tarnvel::login
