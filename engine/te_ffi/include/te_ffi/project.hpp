#pragma once
// The project handle: the document state under one writer-preferring lock and the
// per-project service slots, each under its own mutex.
//
// Lock order: `lock` (the state lock) first, then `compiled`, then one of
// `borrowed`, `media` or `factory` (never two of these three together). `cache`
// and `tap` are never taken while the state lock is held here.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "te_ffi/edit.hpp"
#include "te_image/pool.hpp"
#include "te_io/document.hpp"
#include "te_timeline/history.hpp"
#include "te_timeline/model.hpp"

namespace te_ffi::media {
class Host;
struct Cache;
}  // namespace te_ffi::media

namespace te_factory {
class Factory;
}

namespace te_ffi::project {

// Readers share; a waiting writer stops new readers from entering, so constant
// readers cannot starve an edit.
class WriterPreferring {
 public:
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  std::mutex mutex_;
  std::condition_variable readers_gate_;
  std::condition_variable writers_gate_;
  std::uint32_t readers_ = 0;
  std::uint32_t writers_waiting_ = 0;
  bool writing_ = false;
};

struct State {
  std::optional<te_io::document::JournalWatermark> watermark;
  te_timeline::model::Project project;
  std::uint64_t generation = 1;
  te_timeline::history::History history;
  edit::Ring ring;
  std::uint64_t synced = 0;    // records the application has stored, counted from the journal's start
  std::uint64_t released = 0;  // of those, records no longer held: history.journal.records starts after them
};

inline constexpr std::uint64_t pool_budget = 0x80000000;

// A value of a later area kept in a slot; the slot only holds and drops it.
using Opaque = std::shared_ptr<void>;

}  // namespace te_ffi::project

struct TeProject {
  TeProject(te_ffi::project::State s) : state(std::move(s)) {}

  te_ffi::project::WriterPreferring lock;
  te_ffi::project::State state;

  std::mutex media_mutex;
  std::shared_ptr<te_ffi::media::Host> media;
  std::mutex cache_mutex;
  std::shared_ptr<te_ffi::media::Cache> cache;
  std::mutex tap_mutex;
  te_ffi::project::Opaque tap;
  std::mutex factory_mutex;
  std::shared_ptr<te_factory::Factory> factory;  // one per installed media host, built on first use
  std::mutex borrowed_mutex;
  te_ffi::project::Opaque borrowed;
  std::mutex compiled_mutex;
  te_ffi::project::Opaque compiled;

  // Shared by every frame-producing export of the handle; locks itself.
  te_image::pool::FramePool pool{te_ffi::project::pool_budget};
};

namespace te_ffi::project {

// A fresh state: new history with its own device id, empty ring, synced 0.
State make_state(te_timeline::model::Project project, std::uint64_t generation,
                 std::optional<te_io::document::JournalWatermark> watermark);

struct ReadGuard {
  explicit ReadGuard(TeProject& p) : project(&p) { p.lock.lock_shared(); }
  ~ReadGuard() { if (project) project->lock.unlock_shared(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  const State& operator*() const { return project->state; }
  const State* operator->() const { return &project->state; }
  TeProject* project;
};

struct WriteGuard {
  explicit WriteGuard(TeProject& p) : project(&p) { p.lock.lock(); }
  ~WriteGuard() { release(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  void release() {
    if (project) project->lock.unlock();
    project = nullptr;
  }
  State& operator*() const { return project->state; }
  State* operator->() const { return &project->state; }
  TeProject* project;
};

// What the engine's other exports use of a handle.
struct Held {
  static ReadGuard read(TeProject& p) { return ReadGuard(p); }
  static WriteGuard write(TeProject& p) { return WriteGuard(p); }
  // Drops the compiled frame graph, then the lent frame; called under the write lock.
  static void forget_compiled(TeProject& p);
  // The node factory over the installed media host, built on the first call after the host was
  // installed and shared from then on; none without a host. Takes the media slot, then the
  // factory slot, never both at once.
  static std::shared_ptr<te_factory::Factory> factory(TeProject& p);
};

}  // namespace te_ffi::project
