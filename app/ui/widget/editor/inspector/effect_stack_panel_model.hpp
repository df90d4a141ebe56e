#pragma once
// The effect stack of the selected clip without the toolkit: which cards the row shows, in what
// order and size, what each card's controls do and when they are enabled, and the add menu.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor {

inline constexpr int kFxInsetX = 10;
inline constexpr int kFxInsetY = 6;
inline constexpr int kFxRowHeight = 84;  // the tiles and the cards
inline constexpr int kFxAddTileWidth = 56;
inline constexpr int kFxPresetTileWidth = 40;
inline constexpr int kFxAfterAddTile = 6;
inline constexpr int kFxAfterPresetTile = 8;
inline constexpr int kFxAfterCard = 6;
inline constexpr int kFxCardWidthWithParams = 180;
inline constexpr int kFxCardWidthPlain = 150;
inline constexpr int kFxCardRadius = 6;
inline constexpr int kFxFootHeight = 28;
inline constexpr int kFxAddMenuRowHeight = 34;

// What sits at the foot of a card.
enum class CardFoot { curves, stabilise, options, noParameters };

struct EffectCardSpec {
    // The effect's index among the clip's registered effects; none for an effect kept opaque
    // (its definition is unknown), which no operation reaches.
    std::optional<std::int64_t> index;
    std::size_t position = 0;  // place in the row, opaque effects included
    std::string defId;
    std::string label;
    int width = kFxCardWidthPlain;
    bool on = true;
    bool hasOptions = false;  // the options button of the first row
    bool actionable = true;   // bypass, remove and the chevrons can act
    bool first = false;       // the left chevron is disabled
    bool last = false;        // the right chevron is disabled
    bool animated = false;
    CardFoot foot = CardFoot::noParameters;
    bool footEnabled = true;

    bool operator==(const EffectCardSpec&) const = default;
};

// Where the playhead stands relative to the clip, with the playback rate (25 when not above 0).
bloc::editor::ClipPlayhead clipPlayhead(const bloc::editor::TimelineClip& clip, const bloc::editor::PlaybackState& playback);

// The cards of the clip in stack order, opaque effects at their indexes.
std::vector<EffectCardSpec> effectCards(const bloc::editor::TimelineClip& clip, bool playheadInside);

// The label of a definition, as the menu and the cards show it; the id when there is none.
std::string effectTitle(const bloc::editor::EffectDef* def, const std::string& defId);

struct AddMenuEntry {
    std::shared_ptr<const bloc::editor::EffectDef> def;  // null for a divider
    std::string label;
    bool divider() const { return def == nullptr; }
};
// Every definition by category in declaration order, catalogue order within one, with a divider
// between two categories.
std::vector<AddMenuEntry> addMenuEntries(const std::vector<std::shared_ptr<const bloc::editor::EffectDef>>& defs);

// What one of a card's controls does, by the index the card was drawn with.
enum class CardAction { options, bypass, remove, moveLeft, moveRight, curves };
// Runs the timeline operation of the action; options and curves open dialogs and are the caller's.
void runCardAction(bloc::editor::TimelineCubit& timeline, const std::string& clipId, const EffectCardSpec& card,
                   CardAction action);

// When the row must be built again and when only its enabled states follow the playhead.
struct StackWatch {
    const void* clips = nullptr;
    std::optional<std::string> selectedId;
    bool inside = false;

    // The selected clip of the state, none without one.
    static bloc::editor::Ptr<bloc::editor::TimelineClip> selected(const bloc::editor::TimelineState& state);
};

}  // namespace talvo::ui::editor
