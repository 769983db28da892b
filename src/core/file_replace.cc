#include "core/file_replace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tarnvel::core {

namespace {

FileError failure(std::string_view step, const std::string& path, int err) {
  return FileError{fmt::format("{} {}: {}", step, path, std::strerror(err))};
}

// Closes a descriptor on every way out unless released first.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and returns close's result.
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::expected<void, FileError> writeAll(int fd, std::string_view data,
                                        const FileOps& ops,
                                        const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ops.write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure("write", path, errno));
    if (n == 0) return std::unexpected(failure("write", path, EIO));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

FileOps SystemFileOps() { return FileOps{::write, ::fsync}; }

std::expected<void, FileError> ReplaceFile(const std::string& path,
                                           const std::string& tmp,
                                           std::string_view data,
                                           const FileOps& ops) {
  Descriptor file(
      ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(failure("create", tmp, errno));
  if (::fchmod(file.get(), 0660) != 0) {
    return std::unexpected(failure("chmod", tmp, errno));
  }
  if (auto written = writeAll(file.get(), data, ops, tmp); !written) {
    return written;
  }
  // Without this a crash soon after the rename could leave path naming a
  // file whose data never reached the disk.
  if (ops.fsync(file.get()) != 0) {
    return std::unexpected(failure("sync", tmp, errno));
  }
  if (file.Close() != 0) return std::unexpected(failure("close", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return std::unexpected(failure("rename", tmp, errno));
  }

  // The rename itself lives in the directory; until that is on the disk a
  // crash may bring back the old file.
  const std::filesystem::path parent =
      std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? std::string(".") : parent.string();
  Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return std::unexpected(failure("open", dir, errno));
  if (ops.fsync(d.get()) != 0) {
    return std::unexpected(failure("sync", dir, errno));
  }
  return {};
}

}  // namespace tarnvel::core
