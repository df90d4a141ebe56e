#pragma once
// Worker threads for background jobs: three FIFO queues by urgency, and queue 2 never takes the
// last free worker when there are two or more.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "te_sched/cancel.hpp"

namespace te_sched::pool {

using cancel::Cancel;

// The finished flag of one job.
class Done {
 public:
  void finish();
  bool is_finished() const;
  void wait() const;

 private:
  mutable std::mutex lock_;  // the done lock; never taken while the pool lock is held
  mutable std::condition_variable changed_;
  bool finished_ = false;
};

using Work = std::move_only_function<void(const Cancel&)>;

struct Job {
  Work work;
  Cancel cancel;
  std::shared_ptr<Done> done;
  std::uint8_t priority = 2;  // 0, 1 or 2; anything else counts as 2
};

// What a submitter keeps; valid after the pool is gone.
struct JobHandle {
  Cancel cancel;
  std::shared_ptr<Done> done;
  std::uint64_t sequence = 0;

  bool is_done() const { return done->is_finished(); }
  void wait() const { done->wait(); }
};

// The three queues; callers hold the pool lock.
class Queues {
 public:
  // Appends at the back of the job's queue; answers the number of jobs waiting in all three.
  std::size_t push(Job job);
  // The front of queue 0, else of queue 1, else of queue 2 while `background_running` is below
  // the limit; `from` tells which queue it came from.
  std::optional<Job> take(std::size_t background_running, std::size_t background_limit, std::uint8_t& from);
  std::size_t waiting() const { return q_[0].size() + q_[1].size() + q_[2].size(); }

 private:
  std::array<std::deque<Job>, 3> q_;
};

struct Shared {
  std::mutex lock;  // the pool lock: queues, background count, shutdown flag; never held while a job runs
  std::condition_variable wake;
  Queues queues;
  std::size_t workers = 1;
  std::size_t background_running = 0;
  bool shutting_down = false;
};

// Ends the bookkeeping of a job taken from `queue`: frees its queue-2 slot and wakes every worker.
void retire(Shared& shared, std::uint8_t queue);

struct PoolError {
  std::size_t worker = 0;
  std::string reason;
  bool operator==(const PoolError&) const = default;
  // "wątek roboczy 2 nie wystartował: Resource temporarily unavailable"
  std::string display() const;
};

namespace detail {
// Starts worker `index`; tests replace it to make a start fail.
using Starter = std::function<std::thread(std::size_t index, std::function<void()> body)>;
}  // namespace detail

class Pool {
 public:
  // max(n, 1) workers named "te-sched-0", "te-sched-1", …; when one cannot start, the ones
  // already running are stopped and joined and the error says which.
  static std::expected<std::shared_ptr<Pool>, PoolError> make(std::size_t n);
  static std::expected<std::shared_ptr<Pool>, PoolError> make_with(std::size_t n, const detail::Starter& start);

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Runs (or skips as cancelled) every queued job, then ends and joins the workers; a pool
  // dropped by one of its own jobs leaves that worker to end by itself.
  ~Pool();

  JobHandle submit(Work work, std::uint8_t priority);
  std::size_t workers() const { return shared_->workers; }

 private:
  explicit Pool(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void shut_down();

  std::shared_ptr<Shared> shared_;
  std::mutex threads_lock_;  // the threads lock; taken after the pool lock is released
  std::vector<std::thread> threads_;
  std::atomic<std::uint64_t> next_sequence_{0};
};

}  // namespace te_sched::pool
