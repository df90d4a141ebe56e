/*
 * Declares one function per kind of failure, so that code which rejects an edit can return an
 * error in a single call. A caller usually wraps an id with ref() and passes the result to the
 * builder, then puts the error into std::unexpected.
 */
#pragma once
// Builders of the timeline error values, so the arms read as their checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_time/range.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/error.hpp"
#include "te_types/anim.hpp"
#include "te_types/id.hpp"

namespace te_timeline::detail {

using error::ObjectRef;
using error::TimelineError;

// The overloads differ only in the id type, so a new kind of object needs its own overload here as
// well as an alternative in ObjectRef.
ObjectRef ref(const te_types::id::SequenceId& id);
ObjectRef ref(const te_types::id::TrackId& id);
ObjectRef ref(const te_types::id::ClipId& id);
ObjectRef ref(const te_types::id::MarkerId& id);
ObjectRef ref(const te_types::id::EffectId& id);
ObjectRef ref(const te_types::id::SourceId& id);
ObjectRef ref(const te_types::id::GeneratorId& id);
ObjectRef project_ref();

TimelineError no_such(ObjectRef r);
TimelineError already_exists(ObjectRef r);
// The first number is the size that was asked for, the second the most that is allowed.
TimelineError too_large(std::string_view what, std::size_t value, std::size_t ceiling);
TimelineError bad_text(std::string_view why, std::uint32_t at);
TimelineError overlap(ObjectRef existing, ObjectRef incoming);
TimelineError wrong_track_kind(std::string_view track, std::string_view clip);
TimelineError sequence_cycle(ObjectRef r);
TimelineError bad_matte(ObjectRef track, std::string_view why);
TimelineError bad_locator(std::string_view why);
TimelineError nested_batch();
TimelineError gesture(std::string_view what);
TimelineError bad_speed();
// The first time is what the clip would need, the second what there is.
TimelineError no_material(ObjectRef clip, const te_time::time::RationalTime& wanted,
                          const te_time::time::RationalTime& available);
TimelineError no_transition(ObjectRef clip);
TimelineError unsupported(std::string_view what);
TimelineError from_time(te_time::time::TimeError e);
TimelineError from_range(te_time::range::RangeError e);
TimelineError from_rational(te_time::rational::RationalError e);
TimelineError from_curve(const te_types::anim::CurveError& e);

}  // namespace te_timeline::detail
