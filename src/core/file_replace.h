// Crash-safe replacement of a whole file through a temporary file beside it.
#ifndef TARNVEL_CORE_FILE_REPLACE_H_
#define TARNVEL_CORE_FILE_REPLACE_H_

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::core {

// Why a file could not be replaced: the step, the path and the system's
// error text ("write /data/players/x.tmp: No space left on device").
struct FileError {
  std::string text;
  const std::string& ToString() const { return text; }
};

// The system calls ReplaceFile and ReplaceFiles write and sync with. Tests
// put stand-ins here to make a step fail. ReplaceFiles calls fsync from
// several threads at once.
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

// One file for ReplaceFiles; data must outlive the call.
struct Replacement {
  std::string path;
  std::string tmp;
  std::string_view data;
};

// ReplaceFile for many files at once, with the same guarantee for each:
// after a crash at any moment every path holds either its old content or
// all of its new data. The durable steps are shared: the temporary files
// are written and flushed in chunks of a few dozen (up to syncThreads fsyncs
// side by side, so that the file system commits them in a few journal
// transactions instead of one each; no more files open at once than a
// chunk, since a full server has few descriptors to spare), then renamed in
// order, then each directory involved is flushed once. Result i tells how file
// i fared, with ReplaceFile's texts: a failing step fails exactly the files it
// covered (a file's own write or sync fails that file; a directory's sync
// fails every file renamed into it) and leaves the others going.
// REQUIRES: no two files share a path or a temporary file.
[[nodiscard]] std::vector<std::expected<void, FileError>> ReplaceFiles(
    std::span<const Replacement> files, const FileOps& ops = SystemFileOps(),
    std::size_t syncThreads = 16);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_FILE_REPLACE_H_
