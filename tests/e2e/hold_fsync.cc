// A stand-in for fsync, loaded into the server under test with LD_PRELOAD to
// make one player's disk slow: while the file named by TARNVEL_HOLD_FSYNC
// exists, an fsync of a file whose path contains TARNVEL_HOLD_MATCH waits.
// Each held fsync first creates "<hold file>.held", so that the test knows
// a write is being held.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool heldFor(int fd, const char* match) {
  char path[4096];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strstr(path, match) != nullptr;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
  const char* hold = ::getenv("TARNVEL_HOLD_FSYNC");
  const char* match = ::getenv("TARNVEL_HOLD_MATCH");
  if (hold != nullptr && match != nullptr && ::access(hold, F_OK) == 0 &&
      heldFor(fd, match)) {
    std::string marker = std::string(hold) + ".held";
    int m = ::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (m >= 0) ::close(m);
    while (::access(hold, F_OK) == 0) ::usleep(10000);
  }
  return real(fd);
}
