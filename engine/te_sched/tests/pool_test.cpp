/*
 * Checks the shared cancel flag and the pool's promises on order, background limit, skipping,
 * failure and shutdown. Timing is controlled rather than guessed: a Gate holds workers inside jobs
 * while more are queued, and eventually polls for states that other threads reach in their own
 * time. Whether workers exist is read from the kernel's thread names, so these tests need Linux's
 * /proc.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "te_sched/cancel.hpp"
#include "te_sched/pool.hpp"

using namespace te_sched;
using namespace std::chrono_literals;

namespace {

// A multiset, because several threads may carry the same name. A thread that ends during the scan
// can leave an empty entry, as its comm file no longer opens.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.insert(name);
  }
  return names;
}

// A gate jobs wait at until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  // Returns at once if the gate is already open, so release may come before a job gets here.
  // Nothing closes the gate again.
  void wait() {
    std::unique_lock g(m);
    cv.wait(g, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard g(m);
      open = true;
    }
    cv.notify_all();
  }
};

// Polls up to 2000 times with a sleep of at least 1 ms after each miss, so it gives up after two
// seconds or more, with one last try.
template <class Pred>
bool eventually(Pred p) {
  for (int i = 0; i < 2000; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return p();
}

}  // namespace

TEST(Cancel, ClonesShareOneFlag) {
  cancel::Cancel a = cancel::Cancel::make();
  cancel::Cancel b = a;
  EXPECT_FALSE(a.check());
  EXPECT_FALSE(b.is_cancelled());
  b.cancel();
  EXPECT_TRUE(a.check());
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_FALSE(cancel::Cancel::make().check());
}

TEST(Pool, ZeroWorkersStartsOneNamedZero) {
  auto pool = pool::Pool::make(0);
  ASSERT_TRUE(pool);
  EXPECT_EQ((*pool)->workers(), 1u);
  // The worker sets its name itself once it runs, so the name may still be absent when make
  // returns.
  EXPECT_TRUE(eventually([] { return thread_names().count("te-sched-0") == 1; }));
  EXPECT_EQ(thread_names().count("te-sched-1"), 0u);
}

TEST(Pool, UrgentQueueBeforeOlderBackgroundJobs) {
  auto pool = *pool::Pool::make(1);
  Gate gate;
  std::mutex m;
  std::vector<int> ran;
  auto record = [&](int v) {
    std::lock_guard g(m);
    ran.push_back(v);
  };
  std::atomic<bool> started{false};
  auto first = pool->submit(
      [&](const cancel::Cancel&) {
        started = true;
        gate.wait();
        record(0);
      },
      2);
  // The only worker must already be inside the first job; if that job were still queued, the
  // urgent one would overtake it.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  auto older = pool->submit([&](const cancel::Cancel&) { record(1); }, 2);
  auto middle = pool->submit([&](const cancel::Cancel&) { record(2); }, 1);
  auto urgent = pool->submit([&](const cancel::Cancel&) { record(3); }, 0);
  auto odd = pool->submit([&](const cancel::Cancel&) { record(4); }, 9);  // counts as queue 2
  EXPECT_EQ(older.sequence, first.sequence + 1);
  gate.release();
  // This job is the last of the second queue, so on one worker its end means the others have run
  // and ran can be read without the mutex.
  odd.wait();
  older.wait();
  // While the gate was shut, queue 0 held 3, queue 1 held 2 and queue 2 held 1 then 4.
  EXPECT_EQ(ran, (std::vector<int>{0, 3, 2, 1, 4}));  // the running job is not interrupted
}

TEST(Pool, BackgroundJobsLeaveOneWorkerFree) {
  auto pool = *pool::Pool::make(4);
  Gate gate;
  std::atomic<int> running{0}, peak{0};
  std::vector<pool::JobHandle> jobs;
  for (int i = 0; i < 6; ++i) {
    jobs.push_back(pool->submit(
        [&](const cancel::Cancel&) {
          int now = ++running;
          int p = peak.load();
          // Raises peak to now. A failed exchange reloads p, so the loop ends once this thread has
          // stored its value or another has stored one at least as high.
          while (now > p && !peak.compare_exchange_weak(p, now)) {
          }
          gate.wait();
          --running;
        },
        2));
  }
  // Four workers give a limit of three, so three of the six jobs stay queued although one worker
  // is idle.
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  std::atomic<bool> urgent_ran{false};
  auto urgent = pool->submit([&](const cancel::Cancel&) { urgent_ran = true; }, 0);
  urgent.wait();  // runs on the fourth worker while three background jobs still hold theirs
  EXPECT_TRUE(urgent_ran);
  EXPECT_EQ(running.load(), 3);
  gate.release();
  // The jobs refer to locals of this test, so all six must end before it returns; peak is final
  // only then.
  for (auto& j : jobs) j.wait();
  EXPECT_EQ(peak.load(), 3);
}

TEST(Pool, CancelledJobIsSkippedAndDone) {
  auto pool = *pool::Pool::make(1);
  Gate gate;
  // Priority 0 puts the blocker ahead of the other job even if the worker has not started yet, so
  // the cancel below comes in time.
  auto blocker = pool->submit([&](const cancel::Cancel&) { gate.wait(); }, 0);
  std::atomic<bool> ran{false};
  auto job = pool->submit([&](const cancel::Cancel&) { ran = true; }, 2);
  job.cancel.cancel();
  gate.release();
  job.wait();
  EXPECT_TRUE(job.is_done());
  EXPECT_FALSE(ran);
}

TEST(Pool, FailingJobDoesNotEndItsWorker) {
  auto pool = *pool::Pool::make(1);
  auto bad = pool->submit([](const cancel::Cancel&) { throw std::runtime_error("x"); }, 0);
  std::atomic<bool> ran{false};
  auto good = pool->submit([&](const cancel::Cancel&) { ran = true; }, 0);
  good.wait();
  // Both jobs share a queue and the only worker, so the second being done implies the first is.
  EXPECT_TRUE(bad.is_done());
  EXPECT_TRUE(ran);
}

TEST(Pool, DroppingRunsQueuedJobsFirst) {
  std::atomic<int> count{0};
  std::vector<pool::JobHandle> jobs;
  {
    auto pool = *pool::Pool::make(2);
    for (int i = 0; i < 20; ++i)
      jobs.push_back(pool->submit(
          [&](const cancel::Cancel&) {
            std::this_thread::sleep_for(1ms);
            ++count;
          },
          static_cast<std::uint8_t>(i % 3)));
  }
  // No handle was waited on: the destructor joins the workers, and they empty the queues first.
  EXPECT_EQ(count.load(), 20);
  for (auto& j : jobs) EXPECT_TRUE(j.is_done());
  EXPECT_TRUE(eventually([] { return thread_names().count("te-sched-0") == 0; }));
}

TEST(Pool, WorkerThatCannotStartStopsTheOthers) {
  std::atomic<int> started{0}, ended{0};
  auto starter = [&](std::size_t index, std::function<void()> body) -> std::thread {
    // Workers 0 and 1 are running by now, and index 3 is never tried.
    if (index == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread([&, body = std::move(body)] {
      ++started;
      body();
      ++ended;
    });
  };
  auto pool = pool::Pool::make_with(4, starter);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().worker, 2u);
  // Only the start is compared, since the rest is the system's own error text.
  EXPECT_EQ(pool.error().display().rfind("wątek roboczy 2 nie wystartował: ", 0), 0u);
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(ended.load(), 2);  // joined before make returned
}

TEST(Pool, ReleasedOnItsOwnWorker) {
  auto pool = *pool::Pool::make(2);
  Gate gate;
  std::atomic<bool> after{false};
  auto job = pool->submit(
      [p = pool, &gate, &after](const cancel::Cancel&) mutable {
        gate.wait();
        after = true;
      },
      0);
  pool.reset();  // the job now holds the last reference
  gate.release();
  // The worker destroys the job, and with it the pool, before marking it done. The pool's
  // destructor then joins the other worker and detaches this one.
  job.wait();
  EXPECT_TRUE(after);
  EXPECT_TRUE(eventually([] { return thread_names().count("te-sched-0") + thread_names().count("te-sched-1") == 0; }));
}
