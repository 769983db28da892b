#include "login/player_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/pending_save.h"
#include "core/save_writer.h"

namespace tarnvel::login {

namespace {

PlayerFileError failure(std::string_view step, const std::string& path,
                        int err) {
  return PlayerFileError{
      fmt::format("{} {}: {}", step, path, std::strerror(err)),
      err == ENOENT || err == ENOTDIR};
}

// A wait that finishes once the writer's saves of key before now are done.
std::shared_ptr<core::PendingSave> afterSaves(std::string_view key) {
  auto settled = std::make_shared<core::PendingSave>();
  core::Writer()->After(key, [settled] { settled->Finish(true); });
  return settled;
}

}  // namespace

std::expected<std::string, PlayerFileError> ReadPlayerFile(
    const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("open", path, errno));
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(failure("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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
