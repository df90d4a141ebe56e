/*
 * Checks that a span reaches the sink once, when its scope ends and with its final field values,
 * so an event emitted inside it arrives first.
 */
#include <gtest/gtest.h>

#include "te_ffi/log.hpp"

namespace te_ffi::log {
namespace {

TEST(EngineLog, SpanIsRecordedOnceAtItsEndWithItsFields) {
  std::vector<std::pair<std::string, Fields>> seen;
  set_sink([&](Level, const std::string& event, const Fields& fields) { seen.emplace_back(event, fields); });
  {
    Span span("eksport", {{"sequence", "0"}, {"frames", ""}});
    emit(Level::Warning, "inside");
    span.record("frames", "25");
    EXPECT_EQ(seen.size(), 1u);
  }
  // Detaches the lambda, which holds seen by reference, before that vector is destroyed.
  set_sink({});
  emit(Level::Warning, "after");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "inside");
  EXPECT_EQ(seen[1].first, "eksport");
  EXPECT_EQ(seen[1].second, (Fields{{"sequence", "0"}, {"frames", "25"}}));
}

}  // namespace
}  // namespace te_ffi::log
