// Letting go of the world before the io_context its timers belong to.
#ifndef TARNVEL_CMD_SERVER_WORLD_RELEASE_H_
#define TARNVEL_CMD_SERVER_WORLD_RELEASE_H_

namespace tarnvel::server {

// Frees every location of core::World (and so everything in them) and every
// player in core::Players, under BWL, and empties the world's tables. The
// things' timers are asio timers of the server's io_context: left to the
// destructors of the globals, they would go after the io_context, touching
// it once it is gone.
void ReleaseWorld();

// Calls ReleaseWorld when it goes out of scope. Declared after the
// io_context, it goes before it on every way out of start-up.
struct ReleaseWorldOnExit {
  ReleaseWorldOnExit() = default;
  ReleaseWorldOnExit(const ReleaseWorldOnExit&) = delete;
  ReleaseWorldOnExit& operator=(const ReleaseWorldOnExit&) = delete;
  ~ReleaseWorldOnExit() { ReleaseWorld(); }
};

}  // namespace tarnvel::server

#endif  // TARNVEL_CMD_SERVER_WORLD_RELEASE_H_
