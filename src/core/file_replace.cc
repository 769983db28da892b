#include "core/file_replace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <utility>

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
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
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

using Result = std::expected<void, FileError>;

// At most this many files of a batch are open at once.
constexpr std::size_t kOpenAtOnce = 32;

// Creates tmp with mode 0660 and writes data into it; returns the open
// descriptor, not yet flushed.
std::expected<Descriptor, FileError> writeTemporary(const std::string& tmp,
                                                    std::string_view data,
                                                    const FileOps& ops) {
  Descriptor file(
      ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(failure("create", tmp, errno));
  if (::fchmod(file.get(), 0660) != 0) {
    return std::unexpected(failure("chmod", tmp, errno));
  }
  if (auto written = writeAll(file.get(), data, ops, tmp); !written) {
    return std::unexpected(written.error());
  }
  return file;
}

// Without the flush a crash soon after the rename could leave path naming a
// file whose data never reached the disk.
Result syncAndClose(Descriptor& file, const std::string& tmp,
                    const FileOps& ops) {
  if (ops.fsync(file.get()) != 0) {
    return std::unexpected(failure("sync", tmp, errno));
  }
  if (file.Close() != 0) return std::unexpected(failure("close", tmp, errno));
  return {};
}

// Runs step(i) for every i below n on up to threads threads, this one
// among them.
template <typename Step>
void inParallel(std::size_t n, std::size_t threads, Step step) {
  if (n == 0) return;
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) step(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t extra = std::min(n, std::max<std::size_t>(threads, 1)) - 1;
  for (std::size_t t = 0; t < extra; ++t) helpers.emplace_back(drain);
  drain();
}

std::string directoryOf(const std::string& path) {
  const std::filesystem::path parent =
      std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// The rename itself lives in the directory; until that is on the disk a
// crash may bring back the old file.
Result syncDirectory(const std::string& dir, const FileOps& ops) {
  Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return std::unexpected(failure("open", dir, errno));
  if (ops.fsync(d.get()) != 0) {
    return std::unexpected(failure("sync", dir, errno));
  }
  return {};
}

}  // namespace

FileOps SystemFileOps() { return FileOps{::write, ::fsync}; }

std::expected<void, FileError> ReplaceFile(const std::string& path,
                                           const std::string& tmp,
                                           std::string_view data,
                                           const FileOps& ops) {
  const Replacement file{path, tmp, data};
  return ReplaceFiles(std::span(&file, 1), ops, 1).front();
}

std::vector<std::expected<void, FileError>> ReplaceFiles(
    std::span<const Replacement> files, const FileOps& ops,
    std::size_t syncThreads) {
  const std::size_t n = files.size();
  std::vector<Result> results(n);
  // A full server has few descriptors to spare beside its connections, so
  // the files a batch holds open at once are bounded: each chunk is written
  // and flushed (its fsyncs side by side) before the next is opened.
  for (std::size_t from = 0; from < n; from += kOpenAtOnce) {
    const std::size_t count = std::min(kOpenAtOnce, n - from);
    std::vector<std::optional<Descriptor>> open(count);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = from + k;
      auto file = writeTemporary(files[i].tmp, files[i].data, ops);
      if (file) {
        open[k].emplace(std::move(*file));
      } else {
        results[i] = std::unexpected(file.error());
      }
    }
    inParallel(count, syncThreads, [&](std::size_t k) {
      if (open[k]) {
        results[from + k] = syncAndClose(*open[k], files[from + k].tmp, ops);
      }
    });
  }
  // Files renamed into each directory, to fail together if it cannot be
  // flushed.
  std::map<std::string, std::vector<std::size_t>> renamed;
  // A rename over a file frees the old one inside the call, one file at a
  // time under the directory's lock; held open here, the old files of each
  // chunk are freed when let go after it, side by side.
  std::vector<std::optional<Descriptor>> replaced;
  replaced.reserve(kOpenAtOnce);
  auto release = [&] {
    inParallel(replaced.size(), syncThreads,
               [&](std::size_t k) { replaced[k].reset(); });
    replaced.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!results[i]) continue;
    if (int fd = ::open(files[i].path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      replaced.emplace_back(std::in_place, fd);
    }
    if (::rename(files[i].tmp.c_str(), files[i].path.c_str()) != 0) {
      results[i] = std::unexpected(failure("rename", files[i].tmp, errno));
    } else {
      renamed[directoryOf(files[i].path)].push_back(i);
    }
    if (replaced.size() >= kOpenAtOnce) release();
  }
  release();
  for (const auto& [dir, members] : renamed) {
    Result synced = syncDirectory(dir, ops);
    if (synced) continue;
    for (std::size_t i : members) results[i] = synced;
  }
  return results;
}

}  // namespace tarnvel::core
