#pragma once
// A shared cancellation flag: clones share one atomic flag, clear when made.
#include <atomic>
#include <memory>

namespace te_sched::cancel {

class Cancel {
 public:
  Cancel() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  static Cancel make() { return Cancel(); }

  // Both answer whether the flag is set; they only read it.
  bool check() const noexcept { return flag_->load(std::memory_order_acquire); }
  bool is_cancelled() const noexcept { return check(); }

  // Asks every holder of the flag to stop; setting it twice is harmless.
  void cancel() const noexcept { flag_->store(true, std::memory_order_release); }

  bool same_flag(const Cancel& other) const noexcept { return flag_ == other.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace te_sched::cancel
