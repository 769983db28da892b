// A directory of its own for one test, gone with everything in it when the
// test is over.
#ifndef TARNVEL_TESTS_SUPPORT_TEMP_DIR_H_
#define TARNVEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace tarnvel::test {

class TempDir {
 public:
  // Creates a new directory "tarnvel_<label>_XXXXXX" under $TMPDIR (or
  // /tmp). When that fails the test fails and Path() is empty.
  explicit TempDir(std::string_view label = "test");
  // Removes the directory and everything in it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing "/".
  const std::string& Path() const { return path_; }

  // Returns name (a relative path) inside the directory.
  std::string File(std::string_view name) const;

  // Writes text to the file name inside the directory, creating the
  // directories on its way; fails the test when it cannot.
  void Write(std::string_view name, std::string_view text) const;

 private:
  std::string path_;
};

}  // namespace tarnvel::test

#endif  // TARNVEL_TESTS_SUPPORT_TEMP_DIR_H_
