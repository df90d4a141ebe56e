/*
 * Works out, without widgets, what the transitions panel shows. The target is derived from the
 * timeline state first, and the cards, the hint and the tap all read it. A separate key tells
 * whether a state needs a redraw, and two pure functions give the card layout and the hover
 * animation. Nothing is stored between calls.
 */
#include "ui/widget/editor/inspector/transitions_panel_model.hpp"

#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor {

TransitionsTarget transitionsTarget(bloc::editor::TimelineCubit& timeline, const TimelineState& state) {
    TransitionsTarget target;
    // An empty carrier id counts as none, so the plain selection is used.
    const auto& id = state.selectedTransitionClipId && !state.selectedTransitionClipId->empty()
                         ? state.selectedTransitionClipId
                         : state.selectedId;
    target.clip = clipById(state, id);
    if (!target.clip) return target;
    target.composition = compositionOnClip(state, *target.clip);
    if (!target.composition) {
        target.hasWindow = timeline.compositionWindow(target.clip->id).has_value();
        target.canMix = timeline.canMixClips(target.clip->id);
    }
    return target;
}

std::vector<FamilyCard> familyCards(const TransitionsTarget& target) {
    // One answer for all the cards: a composition to change, room for a new one, or a neighbour to
    // mix with is enough.
    const bool enabled = target.clip && (target.composition || target.hasWindow || target.canMix);
    std::vector<FamilyCard> cards;
    for (auto f : transitionFamilies())
        cards.push_back({f, transitionFamilyLabel(f),
                         target.composition && bloc::editor::timeline::family(target.composition->type) == f, enabled});
    return cards;
}

std::string_view transitionsHintKey(const TransitionsTarget& target) {
    return target.hasWindow ? "transitions_hint_add" : "transitions_hint";
}

std::optional<bool> applyFamilyCard(bloc::editor::TimelineCubit& timeline, const TransitionsTarget& target,
                                    TransitionFamily family, double playbackRate) {
    if (!target.clip) return std::nullopt;
    // The comparison also turns a rate that is not a number into 25.
    const double fps = playbackRate > 0 ? playbackRate : 25;
    return timeline.applyTransitionFamily(target.clip->id, family, fps);
}

TransitionsKey transitionsKey(const TimelineState& state) {
    // The lists are compared by address, not content, which is cheap but notices an edit only when
    // the state carries a new list object.
    return {state.selectedId, state.selectedTransitionClipId, state.clips.get(), state.compositions.get()};
}

std::vector<ChipBox> familyCardBoxes(double width) {
    return wrapChips(std::vector<double>(kTransitionFamilyCount, kFamilyCardWidth), width, kFamilyCardHeight,
                     kFamilyCardGap);
}

double hoverThumbValue(pyrane::core::Duration sinceEnter) {
    const double t = std::max(0.0, double(sinceEnter.count()) / double(kThumbPeriod.count()));
    // Time is counted in periods, shifted to begin at rest, and folded at 1. After 495 ms the
    // phase is 0.55 + 0.45 = 1, the peak; after 1100 ms it is 1.55, which gives 0.45 on the way
    // down.
    const double phase = std::fmod(kThumbRest + t, 2.0);
    return phase <= 1 ? phase : 2 - phase;
}

}  // namespace talvo::ui::editor
