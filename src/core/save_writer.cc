/*
 * Queues jobs by key and has a pool of threads work them off in batches. Submit and After append
 * to a key's queue, and the key enters ready_ when that makes its queue one job long. work takes
 * the front job of up to batch_ ready keys, has run write them with the lock released, then pops
 * them and sends keys with more jobs to the back of ready_. mu_ guards the queues, ready_,
 * pending_ and stopping_; wake_ signals ready keys or the stop, and idle_ tells Drain that
 * pending_ has reached zero.
 */
#include "core/save_writer.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <utility>

#include "core/record.h"
#include "metrics/catalog.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kFreeText = "DESCRIPTION";

std::atomic<SaveWriter*> writer{nullptr};

}  // namespace

SaveWriter* Writer() { return writer.load(); }
void UseWriter(SaveWriter* w) { writer.store(w); }

SaveWriter::SaveWriter(std::size_t threads, FileOps ops, std::size_t batch)
    : ops_(ops), batch_(std::max<std::size_t>(batch, 1)) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { work(); });
  }
}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so that a worker between testing its wait condition and falling asleep cannot
    // miss the notification below.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void SaveWriter::Submit(PlayerSnapshot snapshot, Done done) {
  // Copied first, because the snapshot is moved into the job on the next line.
  std::string key = snapshot.key;
  Job job{std::move(snapshot), std::move(done), nullptr};
  {
    std::lock_guard lock(mu_);
    std::deque<Job>& q = queues_[key];
    q.push_back(std::move(job));
    ++pending_;
    if (q.size() == 1) ready_.push_back(std::move(key));
  }
  wake_.notify_one();
}

void SaveWriter::After(std::string_view key, Settled settled) {
  Job job{PlayerSnapshot{std::string(key), {}, {}, {}}, nullptr,
          std::move(settled)};
  {
    std::lock_guard lock(mu_);
    std::deque<Job>& q = queues_[std::string(key)];
    q.push_back(std::move(job));
    ++pending_;
    if (q.size() == 1) ready_.push_back(std::string(key));
  }
  wake_.notify_one();
}

bool SaveWriter::Drain(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return idle_.wait_until(lock, deadline, [this] { return pending_ == 0; });
}

std::size_t SaveWriter::Pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

void SaveWriter::work() {
  std::unique_lock lock(mu_);
  std::vector<Taken> batch;
  std::vector<Job*> jobs;
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    // Another worker may still hold keys with further jobs; it puts them back in ready_ and loops
    // round to them itself.
    if (ready_.empty()) return;  // stopping, and nothing left to write
    // The jobs stay at the front of their queues while they run, so that a
    // job of the same key handed over meanwhile does not make the key ready
    // a second time.
    batch.clear();
    jobs.clear();
    while (!ready_.empty() && batch.size() < batch_) {
      // Map iterators survive changes to other keys, and push_back keeps references to deque
      // elements valid, so both remain usable while the lock is released.
      batch.push_back(queues_.find(ready_.front()));
      jobs.push_back(&batch.back()->second.front());
      ready_.pop_front();
    }
    lock.unlock();
    run(jobs);
    lock.lock();
    for (Taken it : batch) {
      it->second.pop_front();
      if (it->second.empty()) {
        queues_.erase(it);
      } else {
        ready_.push_back(it->first);
        wake_.notify_one();
      }
    }
    // Lowered only after run has called the callbacks, so a successful Drain means that they have
    // returned too.
    pending_ -= batch.size();
    if (pending_ == 0) idle_.notify_all();
  }
}

void SaveWriter::run(const std::vector<Job*>& batch) {
  std::vector<Job*> saves;
  std::vector<std::string> texts;
  std::vector<Replacement> files;
  for (Job* job : batch) {
    if (job->settled) continue;
    std::ostringstream out;
    recordjar::Write(job->snapshot.jar, out, kFreeText, preferredOrdering());
    saves.push_back(job);
    texts.push_back(std::move(out).str());
  }
  for (std::size_t i = 0; i < saves.size(); ++i) {
    files.push_back(
        {saves[i]->snapshot.path, saves[i]->snapshot.tmp, texts[i]});
  }
  const auto began = std::chrono::steady_clock::now();
  std::vector<SaveResult> results = ReplaceFiles(files, ops_);
  const auto took = std::chrono::steady_clock::now() - began;
  // Results go by the index in saves, not in batch, since marks were left out.
  for (std::size_t i = 0; i < saves.size(); ++i) {
    // Each save of the batch waited for all of it.
    metrics::SaveTime.Observe(took);
    (results[i] ? metrics::Saves : metrics::SaveFailures).Add();
    if (saves[i]->done) saves[i]->done(results[i]);
  }
  // A mark's key had nothing before it in this batch: its earlier jobs are
  // all finished.
  for (Job* job : batch) {
    if (job->settled) job->settled();
  }
}

}  // namespace tarnvel::core
