/*
 * Works out the boxes of a clip's trim handles, and builds and carries out the fade menu. The menu
 * and its handler meet only through entry ids: fadeMenu writes them from the curve table, from a
 * letter plus an index for lengths, and as fixed words, and chooseFadeEntry reads the same forms
 * back. Curve and length entries change only the settings passed in. The apply entries turn those
 * settings into a gain envelope for the timeline, so a changed setting reaches a clip only with
 * the next apply.
 */
#include "ui/widget/editor/timeline/trim_fade_model.hpp"

#include <fmt/format.h>

#include <cmath>

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;

bool hasHandles(const ClipLook& look) { return !look.locked && !look.razor && !isTiny(look.box.w); }

Rect handleRect(const Rect& box, bool left) {
    return {left ? box.x : box.right() - kHandleWidth, box.y, kHandleWidth, box.h};
}

// With a right edge at 150 the right bar starts at 148, while the handle around it starts at 138.
// The clamp keeps a box lower than 12 px from giving a negative height.
Rect handleBar(const Rect& box, bool left) {
    return {left ? box.x : box.right() - kHandleBarWidth, box.y + kHandleBarInset, kHandleBarWidth,
            std::max(box.h - 2 * kHandleBarInset, 0.0)};
}

std::string fadeLengthText(double seconds) {
    if (seconds == std::floor(seconds)) return fmt::format("{} s", static_cast<long long>(seconds));
    return fmt::format("{} s", seconds);
}

namespace {

struct CurveEntry {
    const char* id;
    const char* key;
    be::FadeCurve curve;
};
constexpr CurveEntry kCurves[] = {{"c_linear", "fade_curve_linear", be::FadeCurve::linear},
                                  {"c_smooth", "fade_curve_smooth", be::FadeCurve::smooth},
                                  {"c_sharp", "fade_curve_sharp", be::FadeCurve::sharp},
                                  {"c_equal", "fade_curve_equal", be::FadeCurve::equalPower}};

}  // namespace

std::vector<FadeEntry> fadeMenu(const FadeSettings& s, std::string (*tr)(std::string_view)) {
    std::vector<FadeEntry> out;
    for (const auto& c : kCurves) out.push_back({FadeEntryKind::curve, c.id, tr(c.key), s.curve == c.curve});
    out.push_back({});
    // The tick compares doubles exactly, which works because chooseFadeEntry stores values from
    // this same array; a length from elsewhere ticks nothing.
    for (int i = 0; i < 4; ++i)
        out.push_back({FadeEntryKind::fadeInLength, fmt::format("i{}", i),
                       tr("fade_len_in") + " " + fadeLengthText(kFadeLengths[i]), s.fadeIn == kFadeLengths[i]});
    out.push_back({});
    for (int i = 0; i < 4; ++i)
        out.push_back({FadeEntryKind::fadeOutLength, fmt::format("o{}", i),
                       tr("fade_len_out") + " " + fadeLengthText(kFadeLengths[i]), s.fadeOut == kFadeLengths[i]});
    out.push_back({});
    out.push_back({FadeEntryKind::apply, "f_in", tr("fade_in")});
    out.push_back({FadeEntryKind::apply, "f_out", tr("fade_out")});
    out.push_back({FadeEntryKind::apply, "f_inout", tr("fade_inout")});
    out.push_back({});
    out.push_back({FadeEntryKind::clear, "clear", tr("fade_clear")});
    return out;
}

// The clip and both fade lengths become frames at one rate: at 30 fps a 2 s clip is 60 frames and
// a 0.5 s fade is 15.
void applyFade(be::FadeKind kind, const FadeSettings& s, const TimelineClip& clip, double fps, be::TimelineCubit& timeline) {
    const double rate = fpsOf(fps);
    const auto frames = frameAt(clip.duration, rate);
    const auto envelope = be::buildFadeEnvelope(frames, s.curve, kind, frameAt(s.fadeIn, rate), frameAt(s.fadeOut, rate));
    timeline.setGainEnv(clip.id, envelope);
}

void chooseFadeEntry(std::string_view id, FadeSettings& s, const TimelineClip& clip, double fps,
                     be::TimelineCubit& timeline) {
    for (const auto& c : kCurves)
        if (id == c.id) {
            s.curve = c.curve;
            return;
        }
    // "o2" sets the fade-out to kFadeLengths[2], 1 s. The digit check keeps the index inside the
    // array of four, so an id added to fadeMenu must stay within it too.
    if (id.size() == 2 && (id[0] == 'i' || id[0] == 'o') && id[1] >= '0' && id[1] <= '3') {
        (id[0] == 'i' ? s.fadeIn : s.fadeOut) = kFadeLengths[id[1] - '0'];
        return;
    }
    // Clearing sends an empty envelope; an id that matches nothing changes neither the settings
    // nor the clip.
    if (id == "f_in") applyFade(be::FadeKind::fadeIn, s, clip, fps, timeline);
    else if (id == "f_out") applyFade(be::FadeKind::fadeOut, s, clip, fps, timeline);
    else if (id == "f_inout") applyFade(be::FadeKind::fadeInOut, s, clip, fps, timeline);
    else if (id == "clear") timeline.setGainEnv(clip.id, {});
}

}  // namespace talvo::ui::editor::timeline
