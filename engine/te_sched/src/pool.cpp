/*
 * Runs submitted jobs on a fixed set of threads that share one lock, one condition variable and
 * three priority queues. A job is queued under that lock; a worker takes it, runs it with the lock
 * released, gives back its background slot, destroys it and only then marks it done. Shutting down
 * sets a flag and joins the threads, which leave once there is nothing for them to take.
 */
#include "te_sched/pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace te_sched::pool {

void Done::finish() {
  {
    // Set under the lock, so a waiter cannot test the flag, miss this change and then sleep
    // through the notification.
    std::lock_guard g(lock_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool Done::is_finished() const {
  std::lock_guard g(lock_);
  return finished_;
}

void Done::wait() const {
  std::unique_lock g(lock_);
  changed_.wait(g, [&] { return finished_; });
}

std::size_t Queues::push(Job job) {
  const std::uint8_t q = job.priority <= 1 ? job.priority : 2;
  q_[q].push_back(std::move(job));
  return waiting();
}

// Goes strictly by queue number, first in first out within each. The caller must hold the shared
// lock; on none, from keeps its old value.
std::optional<Job> Queues::take(std::size_t background_running, std::size_t background_limit, std::uint8_t& from) {
  for (std::uint8_t q = 0; q < 3; ++q) {
    if (q_[q].empty()) continue;
    if (q == 2 && background_running >= background_limit) return std::nullopt;
    Job job = std::move(q_[q].front());
    q_[q].pop_front();
    from = q;
    return job;
  }
  return std::nullopt;
}

void retire(Shared& shared, std::uint8_t queue) {
  {
    std::lock_guard g(shared.lock);
    if (queue == 2) --shared.background_running;
  }
  // Wakes all workers because a freed background slot may let one that was held back by the limit
  // take a job.
  shared.wake.notify_all();
}

std::string PoolError::display() const { return fmt::format("wątek roboczy {} nie wystartował: {}", worker, reason); }

namespace {

void name_thread(std::size_t index) {
  // Kernel thread names hold 15 bytes; the index fits comfortably.
  std::string name = fmt::format("te-sched-{}", index);
  // The prefix takes nine bytes and leaves six for digits; pthread_setname_np refuses a longer
  // name instead of cutting it.
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(pthread_self(), name.c_str());
}

void worker_loop(const std::shared_ptr<Shared>& shared) {
  // Four workers allow three background jobs; a single worker still allows one, or background work
  // would never run.
  const std::size_t limit = std::max<std::size_t>(1, shared->workers - 1);
  for (;;) {
    std::optional<Job> job;
    std::uint8_t from = 0;
    {
      std::unique_lock g(shared->lock);
      for (;;) {
        job = shared->queues.take(shared->background_running, limit, from);
        if (job) {
          if (from == 2) ++shared->background_running;
          break;
        }
        // Reached only when take gave nothing, so jobs already queued still run after shutdown
        // begins.
        if (shared->shutting_down) return;
        shared->wake.wait(g);
      }
    }
    if (!job->cancel.check()) {
      try {
        job->work(job->cancel);
      } catch (...) {
        // A failing job is finished like any other; the worker carries on.
      }
    }
    retire(*shared, from);
    auto done = std::move(job->done);
    job.reset();  // drop the work (and whatever it captured) before anyone sees it done
    done->finish();
  }
}

std::thread default_start(std::size_t, std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

std::expected<std::shared_ptr<Pool>, PoolError> Pool::make(std::size_t n) { return make_with(n, default_start); }

std::expected<std::shared_ptr<Pool>, PoolError> Pool::make_with(std::size_t n, const detail::Starter& start) {
  auto shared = std::make_shared<Shared>();
  shared->workers = std::max<std::size_t>(n, 1);
  std::shared_ptr<Pool> pool(new Pool(shared));
  for (std::size_t i = 0; i < shared->workers; ++i) {
    try {
      std::thread t = start(i, [shared, i] {
        name_thread(i);
        worker_loop(shared);
      });
      std::lock_guard g(pool->threads_lock_);
      pool->threads_.push_back(std::move(t));
    } catch (const std::system_error& e) {
      pool->shut_down();
      return std::unexpected(PoolError{i, e.what()});
    } catch (const std::exception& e) {
      pool->shut_down();
      return std::unexpected(PoolError{i, e.what()});
    }
  }
  return pool;
}

JobHandle Pool::submit(Work work, std::uint8_t priority) {
  // Relaxed is enough for unique, rising numbers. They are drawn before the lock, so concurrent
  // callers may enter a queue in another order.
  const std::uint64_t sequence = next_sequence_.fetch_add(1, std::memory_order_relaxed);
  Cancel cancel;
  auto done = std::make_shared<Done>();
  {
    std::lock_guard g(shared_->lock);
    shared_->queues.push(Job{std::move(work), cancel, done, priority});
  }
  shared_->wake.notify_one();
  return JobHandle{cancel, done, sequence};
}

void Pool::shut_down() {
  {
    std::lock_guard g(shared_->lock);
    shared_->shutting_down = true;
  }
  shared_->wake.notify_all();
  std::vector<std::thread> threads;
  {
    std::lock_guard g(threads_lock_);
    // Swapping empties the member, so a second call, such as the destructor's after a failed
    // start, finds no thread to join twice.
    threads.swap(threads_);
  }
  const auto self = std::this_thread::get_id();
  for (auto& t : threads) {
    if (t.get_id() == self) {
      // Dropped by one of its own jobs: that worker ends on its own once the queues are empty.
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

Pool::~Pool() { shut_down(); }

}  // namespace te_sched::pool
