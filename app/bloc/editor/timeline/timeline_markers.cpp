/*
 * Converts guides and range markers to JSON and back. Each type has one field table, built on
 * first use, which both directions share.
 */
#include "bloc/editor/timeline/timeline_markers.hpp"

namespace talvo::bloc::editor::timeline {

namespace f = fields;

namespace {

const FieldTable<Guide>& guideTable() {
    static const FieldTable<Guide> t{
        f::requiredNumber("position", &Guide::position),
        f::text("label", &Guide::label, "", Write::always),
    };
    return t;
}

const FieldTable<RangeMarker>& rangeTable() {
    using T = RangeMarker;
    // The default kind is the same constant that initialises RangeMarker::kind. The row is plain
    // text with no list of names, unlike an enumeration row, so a new kind needs no change here.
    static const FieldTable<T> t{
        f::requiredNumber("start", &T::start),
        f::requiredNumber("end", &T::end),
        f::text("label", &T::label, "", Write::always),
        f::text("kind", &T::kind, std::string(kHighlightKind), Write::always),
    };
    return t;
}

}  // namespace

Json Guide::toJson() const { return toObject(guideTable(), *this); }
Guide Guide::fromJson(const Json& o, const Path& at) { return fromObject(guideTable(), o, at); }
Json RangeMarker::toJson() const { return toObject(rangeTable(), *this); }
RangeMarker RangeMarker::fromJson(const Json& o, const Path& at) { return fromObject(rangeTable(), o, at); }

}  // namespace talvo::bloc::editor::timeline
