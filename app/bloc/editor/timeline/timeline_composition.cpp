/*
 * Sorts the 21 transition types into seven families, and converts transition compositions to JSON
 * objects and back. One field table drives both toJson and fromJson, so a field's key, default and
 * write rule stand in a single place. copyWith starts from a full copy and leaves the source
 * record untouched.
 */
#include "bloc/editor/timeline/timeline_composition.hpp"

namespace talvo::bloc::editor::timeline {

namespace f = fields;

TransitionFamily family(ClipTransitionType t) {
    using T = ClipTransitionType;
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a type added without a family. The return after the switch serves a value that matches no
    // case.
    switch (t) {
        case T::dissolve: return TransitionFamily::dissolve;
        case T::wipe: case T::wipeLeft: case T::wipeDown: case T::wipeUp: case T::wipeDiagonal:
        case T::wipeDiagTR: case T::wipeDiagBL: case T::wipeDiagBR: return TransitionFamily::wipe;
        case T::slide: case T::slideLeft: case T::slideUp: case T::slideDown: return TransitionFamily::slide;
        case T::iris: case T::irisBox: case T::irisDiamond: return TransitionFamily::iris;
        case T::barsH: case T::barsV: return TransitionFamily::bars;
        case T::clock: return TransitionFamily::clock;
        case T::barnH: case T::barnV: return TransitionFamily::barnDoor;
    }
    return TransitionFamily::dissolve;
}

namespace {

const FieldTable<TimelineComposition>& table() {
    using T = TimelineComposition;
    // The defaults given here (dissolve, 0.2, false, false) repeat the member initialisers of the
    // struct, so the two places have to change together.
    static const FieldTable<T> t{
        f::requiredText("id", &T::id),
        f::requiredText("trackId", &T::trackId),
        f::requiredNumber("start", &T::start),
        f::requiredNumber("duration", &T::duration),
        f::enumeration("type", &T::type, kClipTransitionTypeNames, ClipTransitionType::dissolve),
        f::number("softness", &T::softness, 0.2, Write::unlessDefault),
        f::flag("reverse", &T::reverse, false, Write::unlessDefault),
        f::flag("inverted", &T::inverted, false, Write::unlessDefault),
    };
    return t;
}

}  // namespace

Json TimelineComposition::toJson() const { return toObject(table(), *this); }

TimelineComposition TimelineComposition::fromJson(const Json& o, const Path& at) { return fromObject(table(), o, at); }

// The changes have no id or trackId, so a copy stays the same composition on the same track.
TimelineComposition TimelineComposition::copyWith(const CompositionChanges& c) const {
    TimelineComposition r = *this;
    take(r.start, c.start);
    take(r.duration, c.duration);
    take(r.type, c.type);
    take(r.softness, c.softness);
    take(r.reverse, c.reverse);
    take(r.inverted, c.inverted);
    return r;
}

}  // namespace talvo::bloc::editor::timeline
