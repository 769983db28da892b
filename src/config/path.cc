/*
 * Rewrites paths purely as text and loads whole files through raw descriptors. Join and Dir cut or
 * glue their text first and leave the tidying to Clean, while Base only trims its view. ReadFile
 * opens the path as given, without cleaning it.
 */
#include "config/path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnvel::config {

std::string Clean(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // After a trailing separator pos equals the size; that last round yields an empty part, which is
  // skipped.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a real name is cancelled: "../../a/.." keeps both leading ".." and drops just the
      // "a". At the root there is nothing to climb to, so ".." vanishes.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined.push_back('/');
  joined.append(b);
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the slash makes "/x" give "/"; an empty string would clean to ".".
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  // The size check leaves a lone "/" whole instead of cutting it to nothing.
  if (slash != std::string_view::npos && path.size() > 1) {
    path.remove_prefix(slash + 1);
  }
  return path.empty() ? "." : std::string(path);
}

std::expected<std::string, Error> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    return std::unexpected(
        Error{"open " + path + ": " + std::strerror(err), err});
  }
  std::string content;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before any data arrived, so the read is simply repeated.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(
          Error{"read " + path + ": " + std::strerror(err), err});
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace tarnvel::config
