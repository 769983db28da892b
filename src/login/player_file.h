// Reading a player file at login, telling a missing file from one that is
// there but cannot be read.
#ifndef TARNVEL_LOGIN_PLAYER_FILE_H_
#define TARNVEL_LOGIN_PLAYER_FILE_H_

#include <cstddef>
// Asio after the standard library configuration (see core/asio_clock.h).
#include <asio.hpp>
#include <expected>
#include <string>
#include <string_view>

namespace tarnvel::login {

// Why a player file could not be read: the step, the path and the system's
// error text ("read /data/players/x.trj: Is a directory"). missing is set
// when there is no such file, which is no fault of the server.
struct PlayerFileError {
  std::string text;
  bool missing = false;
  const std::string& ToString() const { return text; }
};

// Returns the whole content of the player file at path.
[[nodiscard]] std::expected<std::string, PlayerFileError> ReadPlayerFile(
    const std::string& path);

// Whether content ends as every file the server writes does: its last line
// that is not blank is the "%%" that ends a record (spaces after it
// allowed). A file cut short, by a full disk or a copy gone wrong, ends
// inside a record; loading it would lose what is missing for good at the
// next save.
bool EndsWithRecordEnd(std::string_view content);

// Resumes once every save of the account key handed to the writer before
// the call has landed (at once without a writer), so that a login reads the
// file its last session wrote.
asio::awaitable<void> SavesSettled(std::string_view key);

}  // namespace tarnvel::login

#endif  // TARNVEL_LOGIN_PLAYER_FILE_H_
