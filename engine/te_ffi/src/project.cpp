/*
 * Guards shared state with a lock that lets waiting writers go ahead of new readers, builds the
 * initial state and drops compiled results that are out of use.
 */
#include "te_ffi/project.hpp"

namespace te_ffi::project {

void WriterPreferring::lock() {
  std::unique_lock guard(mutex_);
  ++writers_waiting_;
  writers_gate_.wait(guard, [&] { return !writing_ && readers_ == 0; });
  --writers_waiting_;
  writing_ = true;
}

void WriterPreferring::unlock() {
  {
    std::lock_guard guard(mutex_);
    writing_ = false;
  }
  writers_gate_.notify_one();
  readers_gate_.notify_all();
}

void WriterPreferring::lock_shared() {
  std::unique_lock guard(mutex_);
  // New readers queue behind a waiting writer, so a thread that already holds the shared lock must
  // not take it again: both would wait forever.
  readers_gate_.wait(guard, [&] { return !writing_ && writers_waiting_ == 0; });
  ++readers_;
}

void WriterPreferring::unlock_shared() {
  bool last;
  {
    std::lock_guard guard(mutex_);
    last = --readers_ == 0;
  }
  if (last) writers_gate_.notify_one();
}

State make_state(te_timeline::model::Project project, std::uint64_t generation,
                 std::optional<te_io::document::JournalWatermark> watermark) {
  return State{std::move(watermark), std::move(project), generation,
               te_timeline::history::History(te_timeline::journal::DeviceId::generate()), edit::Ring{}, 0};
}

void Held::forget_compiled(TeProject& p) {
  // These outlive the guarded blocks, so the old values are destroyed after each mutex is
  // released.
  Opaque dropped_graph;
  Opaque dropped_frame;
  {
    std::lock_guard guard(p.compiled_mutex);
    dropped_graph = std::move(p.compiled);
    p.compiled.reset();
  }
  {
    std::lock_guard guard(p.borrowed_mutex);
    dropped_frame = std::move(p.borrowed);
    p.borrowed.reset();
  }
}

}  // namespace te_ffi::project
