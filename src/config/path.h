// Lexical path handling and whole-file reading for the loaders.
#ifndef TARNVEL_CONFIG_PATH_H_
#define TARNVEL_CONFIG_PATH_H_

#include <expected>
#include <string>
#include <string_view>

#include "config/config.h"

namespace tarnvel::config {

// Returns path with ".", "..", doubled and trailing separators removed
// lexically: "a//b/./c/.." gives "a/b", "/.." gives "/", "" gives ".".
[[nodiscard]] std::string Clean(std::string_view path);

// Returns a and b joined with "/" and cleaned. An empty element is skipped;
// two empty elements give "".
[[nodiscard]] std::string Join(std::string_view a, std::string_view b);

// Returns the cleaned directory part of path: everything before its last
// "/", or "." when it has none ("a/b.trj" gives "a", "/x" gives "/").
[[nodiscard]] std::string Dir(std::string_view path);

// Returns the last element of path ("zones/town.trj" gives "town.trj").
[[nodiscard]] std::string Base(std::string_view path);

// Returns the whole content of the file at path, or an error such as
// "open x.trj: No such file or directory" or "read d.trj: Is a directory"
// with the system's error number in its code. The one whole-file reader of
// the server: configuration, zones, player files and the page's assets.
[[nodiscard]] std::expected<std::string, Error> ReadFile(
    const std::string& path);

}  // namespace tarnvel::config

#endif  // TARNVEL_CONFIG_PATH_H_
