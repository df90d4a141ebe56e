#pragma once
// What an applied change made stale: computed output by span, and objects for the views.

#include <optional>
#include <utility>
#include <vector>

#include "te_time/range.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/version.hpp"
#include "te_types/id.hpp"

namespace te_timeline::invalidation {

using error::ObjectRef;
using version::Revision;

struct ComputeSpan {
    std::optional<te_types::id::TrackId> track;  // none: every track of the sequence
    te_types::id::SequenceId sequence;
    std::optional<te_time::range::TimeRange> range;  // none: the whole sequence
    friend bool operator==(const ComputeSpan&, const ComputeSpan&) = default;
};

using Touched = std::pair<ObjectRef, Revision>;

struct ViewInvalidation {
    std::vector<Touched> touched;
    std::vector<ObjectRef> gone;
    friend bool operator==(const ViewInvalidation&, const ViewInvalidation&) = default;
};

struct Invalidation {
    std::vector<ComputeSpan> compute;
    Revision revision = 0;
    ViewInvalidation view;
    friend bool operator==(const Invalidation&, const Invalidation&) = default;
};

}  // namespace te_timeline::invalidation
