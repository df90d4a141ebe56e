#pragma once
// The project's subtitle cues and its subtitle style, each with undo and redo of whole states, and
// the selection of cues on the subtitle lane.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

enum class SubtitlePosition { bottom, top, center };

std::string_view subtitlePositionName(SubtitlePosition p);
// The value with that name; `bottom` for any other text.
SubtitlePosition subtitlePositionFromName(std::string_view name);

inline constexpr std::uint32_t kCueWhite = 0xFFFFFFFF;
inline constexpr std::uint32_t kOutlineBlack = 0xFF000000;

struct SubtitleCue {
    double start = 0;
    double end = 0;
    std::string text;
    std::uint32_t color = kCueWhite;
    bool bold = false;
    bool italic = false;
    SubtitlePosition position = SubtitlePosition::bottom;
    std::int32_t fontSize = 48;
    std::string fontName = "Arial";
    // Free position as fractions of the picture; placed by `position` when either is none.
    std::optional<double> posX, posY;

    struct Changes {
        std::optional<double> start, end;
        std::optional<std::string> text;
        std::optional<std::uint32_t> color;
        std::optional<bool> bold, italic;
        std::optional<SubtitlePosition> position;
        std::optional<std::int32_t> fontSize;
        std::optional<std::string> fontName;
        std::optional<double> posX, posY;
    };
    SubtitleCue copyWith(const Changes& c) const;

    Json toJson() const;
    // Throws json::DecodeError for a missing or non-number "start" or "end" and for wrong types.
    static SubtitleCue fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const SubtitleCue&) const = default;
};

struct SubtitleStyle {
    std::uint32_t color = kCueWhite;
    bool bold = false;
    bool italic = false;
    SubtitlePosition position = SubtitlePosition::bottom;
    std::int32_t fontSize = 48;
    std::string fontName = "Arial";
    std::uint32_t outlineColor = kOutlineBlack;
    bool box = false;

    struct Changes {
        std::optional<bool> bold, box;
        std::optional<std::uint32_t> color;
        std::optional<std::string> fontName;
        std::optional<std::int32_t> fontSize;
        std::optional<bool> italic;
        std::optional<std::uint32_t> outlineColor;
        std::optional<SubtitlePosition> position;
    };
    SubtitleStyle copyWith(const Changes& c) const;

    Json toJson() const;
    static SubtitleStyle fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const SubtitleStyle&) const = default;
};

using CueList = std::shared_ptr<const std::vector<SubtitleCue>>;

// A list in the order of its starts; equal starts in no promised order.
std::vector<SubtitleCue> sortedByStart(std::vector<SubtitleCue> cues);
Json cuesJson(const std::vector<SubtitleCue>& cues);
std::vector<SubtitleCue> cuesFromJson(const Json& array, const json::Path& at = json::kRoot);

// Every change emits a new list, so an undo snapshot and the project writer hold one pointer each.
class SubtitlesCubit : public pyrane::core::Cubit<CueList> {
public:
    explicit SubtitlesCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());

    const std::vector<SubtitleCue>& cues() const { return *state(); }

    void setCues(std::vector<SubtitleCue> cues);
    // Answers where the new cue stands after sorting.
    std::size_t addAt(const SubtitleStyle& style, double time);
    void updateCue(std::size_t index, SubtitleCue cue);
    void removeAt(std::size_t index);
    void removeAtMany(const std::set<std::size_t>& indices);
    void applyStyle(const SubtitleStyle& style);

    // Drag steps: no snapshot, no sorting; the view snapshots once when the drag starts.
    void setCuePosition(std::size_t index, double x, double y);
    void moveCue(std::size_t index, double delta);
    struct Trim {
        std::optional<double> start, end;
    };
    void trimCue(std::size_t index, Trim trim);
    void sortCues();

    // Pushes the current list for undo and clears redo; emits nothing.
    void pushUndoSnapshot();
    void undo();
    void redo();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // A project was opened: its cues, and no undo into the previous one.
    void restore(std::vector<SubtitleCue> cues);

private:
    void publish(std::vector<SubtitleCue> cues);
    std::vector<CueList> undo_, redo_;
};

class SubtitleStyleCubit : public pyrane::core::Cubit<SubtitleStyle> {
public:
    explicit SubtitleStyleCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    // An equal style changes nothing, not even the stacks.
    void set(SubtitleStyle style);
    void undo();
    void redo();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void restore(SubtitleStyle style);

private:
    std::vector<SubtitleStyle> undo_, redo_;
};

class CueSelectionCubit : public pyrane::core::Cubit<std::set<std::size_t>> {
public:
    explicit CueSelectionCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    void toggle(std::size_t index);
    void clear();
};

// x clamped to lo .. hi, where crossed bounds let the lower one win.
double clampLowWins(double x, double lo, double hi);

}  // namespace talvo::bloc::editor
