#include "core/save_writer.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <utility>

#include "core/record.h"

namespace tarnvel::core {

namespace {

constexpr std::string_view kFreeText = "DESCRIPTION";

std::atomic<SaveWriter*> writer{nullptr};

}  // namespace

SaveWriter* Writer() { return writer.load(); }
void UseWriter(SaveWriter* w) { writer.store(w); }

SaveWriter::SaveWriter(std::size_t threads, FileOps ops) : ops_(ops) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    workers_.emplace_back([this] { work(); });
  }
}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void SaveWriter::Submit(PlayerSnapshot snapshot, Done done) {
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
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;  // stopping, and nothing left to write
    std::string key = std::move(ready_.front());
    ready_.pop_front();
    auto it = queues_.find(key);
    // The job stays at the front of its queue while it runs, so that a
    // job of the same key handed over meanwhile does not make the key
    // ready a second time.
    Job& job = it->second.front();
    lock.unlock();
    run(job);
    lock.lock();
    it->second.pop_front();
    if (it->second.empty()) {
      queues_.erase(it);
    } else {
      ready_.push_back(std::move(key));
      wake_.notify_one();
    }
    if (--pending_ == 0) idle_.notify_all();
  }
}

void SaveWriter::run(Job& job) {
  if (job.settled) {
    job.settled();
    return;
  }
  std::ostringstream out;
  recordjar::Write(job.snapshot.jar, out, kFreeText, preferredOrdering());
  SaveResult r =
      ReplaceFile(job.snapshot.path, job.snapshot.tmp, out.view(), ops_);
  if (job.done) job.done(r);
}

}  // namespace tarnvel::core
