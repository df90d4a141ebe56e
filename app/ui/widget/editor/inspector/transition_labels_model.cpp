/*
 * Holds the fixed order of the transition families, the types in each family, and the texts for
 * families, directions and whole types. The lists are compile-time arrays handed out as spans, so
 * callers may keep them. Family names and the slide directions are looked up through tr on each
 * call, while the other directions are plain symbols. A whole label goes from type to family and
 * then to that family's list, whose size decides whether a direction is added.
 */
#include "ui/widget/editor/inspector/transition_labels.hpp"

#include <array>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
using T = ClipTransitionType;
using F = TransitionFamily;

namespace {

constexpr std::array kFamilies{F::dissolve, F::wipe, F::iris, F::slide, F::bars, F::clock, F::barnDoor};
// The card layout makes kTransitionFamilyCount boxes and pairs them with these families by index,
// so the count and this list have to change together.
static_assert(kFamilies.size() == kTransitionFamilyCount);

constexpr std::array kDissolve{T::dissolve};
// The order matters here and in the lists below: moving another type to the front changes the
// family's default.
constexpr std::array kWipe{T::wipe,         T::wipeLeft,   T::wipeDown,   T::wipeUp,
                           T::wipeDiagonal, T::wipeDiagTR, T::wipeDiagBL, T::wipeDiagBR};
constexpr std::array kIris{T::iris, T::irisBox, T::irisDiamond};
constexpr std::array kSlide{T::slide, T::slideLeft, T::slideUp, T::slideDown};
constexpr std::array kBars{T::barsH, T::barsV};
constexpr std::array kClock{T::clock};
constexpr std::array kBarnDoor{T::barnH, T::barnV};

}  // namespace

std::span<const TransitionFamily> transitionFamilies() { return kFamilies; }

std::span<const ClipTransitionType> transitionTypesOf(TransitionFamily family) {
    switch (family) {
        case F::dissolve: return kDissolve;
        case F::wipe: return kWipe;
        case F::iris: return kIris;
        case F::slide: return kSlide;
        case F::bars: return kBars;
        case F::clock: return kClock;
        case F::barnDoor: return kBarnDoor;
    }
    // Reached only by a value outside the cases above. The list returned is never empty, so taking
    // its first type still works.
    return kDissolve;
}

std::string transitionFamilyLabel(TransitionFamily family) {
    switch (family) {
        case F::dissolve: return tr("tr_dissolve");
        case F::wipe: return tr("tr_wipe");
        case F::iris: return tr("tr_iris");
        case F::slide: return tr("tr_slide");
        case F::bars: return tr("tr_bars");
        case F::clock: return tr("tr_clock");
        case F::barnDoor: return tr("tr_barndoor");
    }
    return {};
}

std::string transitionDirectionLabel(ClipTransitionType type) {
    switch (type) {
        case T::wipe: return "→";
        case T::wipeLeft: return "←";
        case T::wipeDown: return "↓";
        case T::wipeUp: return "↑";
        case T::wipeDiagonal: return "↘";
        case T::wipeDiagTR: return "↙";
        case T::wipeDiagBL: return "↗";
        case T::wipeDiagBR: return "↖";
        case T::dissolve:
        // Both types are alone in their family's list, so there is no direction to choose between.
        case T::clock: return "—";
        case T::iris: return "○";
        case T::irisBox: return "▢";
        case T::irisDiamond: return "◇";
        case T::barsH: return "☰";
        case T::barsV: return "|||";
        case T::barnH: return "↕";
        case T::barnV: return "↔";
        case T::slide: return tr("tr_from_right");
        case T::slideLeft: return tr("tr_from_left");
        case T::slideUp: return tr("tr_from_bottom");
        case T::slideDown: return tr("tr_from_top");
    }
    return {};
}

std::string transitionTypeLabel(ClipTransitionType type) {
    const F f = bloc::editor::timeline::family(type);
    std::string label = transitionFamilyLabel(f);
    // wipeUp belongs to a list of eight and gets a blank and its arrow; clock is the only entry of
    // its list and keeps the bare family name.
    if (transitionTypesOf(f).size() > 1) label += " " + transitionDirectionLabel(type);
    return label;
}

}  // namespace talvo::ui::editor
