/*
 * Implements the small builders that the model and history code use to return errors. The ref()
 * overloads wrap a typed id in an ObjectRef, and the other functions put such references, texts
 * and numbers into one alternative of the error variant, which converts to TimelineError on
 * return. The from_ functions carry errors of the time, range, rational and curve code into the
 * same type.
 */
#include "fail.hpp"

namespace te_timeline::detail {

// One overload per id type lets a caller write ref(x.id) and have the type of the id pick the
// alternative.
ObjectRef ref(const te_types::id::SequenceId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::TrackId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::ClipId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::MarkerId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::EffectId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::SourceId& id) { return ObjectRef(id); }
ObjectRef ref(const te_types::id::GeneratorId& id) { return ObjectRef(id); }
ObjectRef project_ref() { return ObjectRef::project(); }

TimelineError no_such(ObjectRef r) { return error::NoSuchObject{r}; }
TimelineError already_exists(ObjectRef r) { return error::AlreadyExists{r}; }
// Callers pass the size that was refused, not the current one: a full list with a ceiling of 100
// reports 101.
TimelineError too_large(std::string_view what, std::size_t value, std::size_t ceiling) {
    return error::TooLarge{what, value, ceiling};
}
TimelineError bad_text(std::string_view why, std::uint32_t at) { return error::BadText{why, at}; }
// Both arguments have the same type, so the compiler will not notice a swap: the object already in
// place comes first.
TimelineError overlap(ObjectRef existing, ObjectRef incoming) { return error::Overlap{existing, incoming}; }
TimelineError wrong_track_kind(std::string_view track, std::string_view clip) {
    return error::WrongTrackKind{track, clip};
}
TimelineError sequence_cycle(ObjectRef r) { return error::SequenceCycle{r}; }
TimelineError bad_matte(ObjectRef track, std::string_view why) { return error::BadMatte{track, why}; }
TimelineError bad_locator(std::string_view why) { return error::BadLocator{why}; }
TimelineError nested_batch() { return error::NestedBatch{}; }
TimelineError gesture(std::string_view what) { return error::Gesture{what}; }
TimelineError bad_speed() { return error::BadSpeed{}; }
TimelineError no_material(ObjectRef clip, const te_time::time::RationalTime& wanted,
                          const te_time::time::RationalTime& available) {
    return error::NoMaterialForSpeed{clip, wanted, available};
}
TimelineError no_transition(ObjectRef clip) { return error::NoTransition{clip}; }
TimelineError unsupported(std::string_view what) { return error::Unsupported{what}; }
TimelineError from_time(te_time::time::TimeError e) { return TimelineError(e); }
TimelineError from_range(te_time::range::RangeError e) { return TimelineError(e); }
TimelineError from_rational(te_time::rational::RationalError e) { return TimelineError(e); }
// Goes through the TimelineError constructor for curve errors, so too many keyframes come out as
// TooLarge.
TimelineError from_curve(const te_types::anim::CurveError& e) { return TimelineError(e); }

}  // namespace te_timeline::detail
