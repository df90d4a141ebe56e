/*
 * Holds two plain value types that compare member by member. Their JSON form is set by the field
 * tables in the source file, so a new member needs a row there too.
 */
#pragma once
// Guides and marked time ranges of the timeline.
#include <string>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor::timeline {

struct Guide {
    double position = 0;  // timeline seconds
    std::string label;

    // Keeps the position and replaces the label, which is taken by value so it can be moved in.
    Guide copyWith(std::string newLabel) const { return Guide{position, std::move(newLabel)}; }
    Json toJson() const;
    static Guide fromJson(const Json& object, const Path& at = json::kRoot);
    bool operator==(const Guide&) const = default;
};

inline constexpr std::string_view kHighlightKind = "highlight";

struct RangeMarker {
    double start = 0;
    double end = 0;
    std::string label;
    std::string kind{kHighlightKind};  // "highlight" or "review"

    Json toJson() const;
    static RangeMarker fromJson(const Json& object, const Path& at = json::kRoot);
    bool operator==(const RangeMarker&) const = default;
};

}  // namespace talvo::bloc::editor::timeline
