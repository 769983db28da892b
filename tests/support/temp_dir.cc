/*
 * Creates the directory in the constructor and deletes it in the destructor, with path_ left empty
 * as the sign that creation failed.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace tarnvel::test {

TempDir::TempDir(std::string_view label) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp && *tmp ? std::string(tmp) : "/tmp") +
                        "/tarnvel_" + std::string(label) + "_XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // With an error_code, remove_all reports failure without a filesystem exception leaving the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view text) const {
  const std::filesystem::path file = File(name);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary);
  out << text;
  // Flushing brings out errors in opening and writing alike, and so also covers the ignored ec
  // above.
  if (!out.flush()) ADD_FAILURE() << "cannot write " << file;
}

}  // namespace tarnvel::test
