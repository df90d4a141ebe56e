/*
 * Holds the process-wide switch that avx2_here() combines with its processor check.
 */
#include "vector_loops.hpp"

#include <atomic>

namespace te_image::detail {

namespace {
std::atomic<bool> eight_wide{true};
}

// Relaxed order suffices as the flag publishes no other data; a warp already running keeps its
// chosen width.
void allow_eight_wide(bool allow) { eight_wide.store(allow, std::memory_order_relaxed); }
bool eight_wide_allowed() { return eight_wide.load(std::memory_order_relaxed); }

}  // namespace te_image::detail
