// Crash-safe replacement of a whole file through a temporary file beside it.
#ifndef TARNVEL_CORE_FILE_REPLACE_H_
#define TARNVEL_CORE_FILE_REPLACE_H_

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace tarnvel::core {

// Why a file could not be replaced: the step, the path and the system's
// error text ("write /data/players/x.tmp: No space left on device").
struct FileError {
  std::string text;
  const std::string& ToString() const { return text; }
};

// The system calls ReplaceFile writes and syncs with. Tests put stand-ins
// here to make a step fail.
struct FileOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
};

// The real system calls.
FileOps SystemFileOps();

// Writes data to tmp (created or truncated, mode 0660 whatever the
// process's file-creation mask), flushes it to the disk, renames it over
// path and flushes path's directory, so that after a crash at any moment
// path holds either its old content or all of data. Returns an error for the
// first step that failed; path is untouched unless the rename succeeded,
// while tmp may be left behind (the next call truncates it).
[[nodiscard]] std::expected<void, FileError> ReplaceFile(
    const std::string& path, const std::string& tmp, std::string_view data,
    const FileOps& ops = SystemFileOps());

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_FILE_REPLACE_H_
