#pragma once
// The host library's media table with reads held while the gate is shut, so a test can see
// an analysis while it runs; opens can be refused to make one fail.

#include <condition_variable>
#include <mutex>

#include "talvo_host.h"
#include "te_engine.h"

namespace te_ffi::testing {

struct Gate {
  TeMediaHost inner{};
  std::mutex lock;
  std::condition_variable changed;
  bool shut = false;
  bool refuse_opens = false;

  static Gate& of(void* c) { return *static_cast<Gate*>(c); }
  void set(bool s) {
    std::lock_guard g(lock);
    shut = s;
    changed.notify_all();
  }
  void refuse(bool r) {
    std::lock_guard g(lock);
    refuse_opens = r;
  }
  TeMediaHost table() {
    talvo_host_media_table(&inner);
    TeMediaHost t = inner;
    t.ctx = this;
    t.open = [](void* c, const uint8_t* l, size_t n, TeOpenedStream* out) -> int32_t {
      auto& g = of(c);
      {
        std::lock_guard guard(g.lock);
        if (g.refuse_opens) return TE_STATUS_RESOURCE;
      }
      return g.inner.open(g.inner.ctx, l, n, out);
    };
    t.read = [](void* c, uint64_t key, uint8_t* buffer, size_t length) {
      auto& g = of(c);
      {
        std::unique_lock l(g.lock);
        g.changed.wait(l, [&] { return !g.shut; });
      }
      return g.inner.read(g.inner.ctx, key, buffer, length);
    };
    t.seek = [](void* c, uint64_t key, int64_t offset, int32_t whence) {
      return of(c).inner.seek(of(c).inner.ctx, key, offset, whence);
    };
    t.size = [](void* c, uint64_t key) { return of(c).inner.size(of(c).inner.ctx, key); };
    t.close = [](void* c, uint64_t key) { of(c).inner.close(of(c).inner.ctx, key); };
    return t;
  }
};

}  // namespace te_ffi::testing
