// The ordered writer of player files: saves are taken as snapshots under BWL
// and written, synced and renamed into place on threads of their own, so a
// slow disk holds up only the players whose files are being written. Saves
// waiting together are written as one batch, their flushes to the disk
// shared (see ReplaceFiles), so that a whole server leaving at once is saved
// in a few disk commits rather than one per player.
#ifndef TARNVEL_CORE_SAVE_WRITER_H_
#define TARNVEL_CORE_SAVE_WRITER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/file_replace.h"
#include "recordjar/recordjar.h"

namespace tarnvel::core {

// Everything needed to write one player file, taken under BWL and owned by
// the writer from then on: nothing in it refers to the world.
struct PlayerSnapshot {
  // The account key; saves of one key are written in the order handed over.
  std::string key;
  std::string path;  // the player file
  std::string tmp;   // the temporary file beside it
  recordjar::Jar jar;
};

using SaveResult = std::expected<void, FileError>;

// A pool of writer threads. Jobs of one account key run one at a time in the
// order they were handed over, so a later save never lands before an earlier
// one; jobs of different keys run side by side. A worker takes the next job
// of up to batch keys at once and writes them as one batch; each save's
// done still tells that save's own outcome.
class SaveWriter {
 public:
  using Done = std::move_only_function<void(const SaveResult&)>;
  using Settled = std::move_only_function<void()>;

  static constexpr std::size_t kBatch = 256;

  // Starts threads workers (at least one) that write through ops, batches
  // of at most batch saves (at least one).
  explicit SaveWriter(std::size_t threads = 2, FileOps ops = SystemFileOps(),
                      std::size_t batch = kBatch);
  // Finishes every job handed over, then stops the workers.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // Hands over a snapshot. done runs on a writer thread once the file is in
  // place (crash-safely, see ReplaceFile) or the write has failed; it must
  // not hand over more work and wait for it.
  void Submit(PlayerSnapshot snapshot, Done done);

  // settled runs on a writer thread once every job of key handed over
  // before this call has finished (at once, there, when there is none).
  void After(std::string_view key, Settled settled);

  // Blocks until every job handed over so far has finished, or until
  // deadline. Returns whether they all finished.
  bool Drain(std::chrono::steady_clock::time_point deadline);

  // Jobs handed over and not yet finished.
  std::size_t Pending() const;

 private:
  struct Job {
    PlayerSnapshot snapshot;
    Done done;        // a save
    Settled settled;  // or a mark for After
  };

  // A job at the front of its key's queue, taken by one worker.
  using Taken = std::map<std::string, std::deque<Job>, std::less<>>::iterator;

  void work();
  void run(const std::vector<Job*>& batch);

  const FileOps ops_;
  const std::size_t batch_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Jobs by key. A key with jobs is either in ready_ or being worked on by
  // exactly one worker, which keeps its jobs in order.
  std::map<std::string, std::deque<Job>, std::less<>> queues_;
  std::deque<std::string> ready_;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The writer SAVE, QUIT and autosave hand their snapshots to, or null (tests
// and tools without one write at once, under BWL, as the command runs).
// REQUIRES for Use: no command is running; writer outlives its use.
SaveWriter* Writer();
void UseWriter(SaveWriter* writer);

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_SAVE_WRITER_H_
