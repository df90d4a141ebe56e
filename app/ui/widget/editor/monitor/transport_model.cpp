/*
 * Computes what the transport row shows and what its buttons do. Texts and volume values are
 * derived from playback fields, and layouts from a width and height, with unusable input replaced
 * by defaults. Painting and hit testing can share these layouts, which keeps them in step.
 * FrameRateMeter is the one part with memory: it gathers samples across calls and tells its caller
 * when the shown rate changed.
 */
#include "ui/widget/editor/monitor/transport_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/playback_cubit.hpp"

namespace talvo::ui::editor {

namespace {

std::string twoDigits(std::int64_t v) { return fmt::format("{:02}", v); }

std::int64_t wholeMillis(pyrane::core::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

double nominalRate(double rate) { return std::isfinite(rate) && rate > 0 ? rate : 25.0; }

std::string timecodeText(std::int64_t frame, double rate) {
    // A rate under half a frame per second would round to none; a frame per second is the least.
    const std::int64_t n = std::max<std::int64_t>(bloc::editor::roundToInt(nominalRate(rate)), 1);
    const std::int64_t p = std::max<std::int64_t>(frame, 0);
    const std::int64_t s = p / n;
    // Frame 93135 at rate 25 is 3725 whole seconds and 10 frames, giving "01:02:05:10". At 29.97
    // the count runs at 30 frames per second and no numbers are dropped.
    return twoDigits(s / 3600) + ":" + twoDigits(s % 3600 / 60) + ":" + twoDigits(s % 60) + ":" + twoDigits(p % n);
}

std::string nominalRateText(double rate) {
    const double f = nominalRate(rate);
    // The tolerance matches two decimals: 24.996 reads as "25 fps", while 23.976 reads as "23.98
    // fps".
    if (std::abs(f - std::round(f)) < 0.005) return fmt::format("{} fps", bloc::editor::roundToInt(f));
    return fmt::format("{:.2f} fps", f);
}

std::string shuttleText(int shuttle) {
    if (shuttle == 0) return {};
    // Widened before negation, because the lowest int has no positive counterpart in int.
    return std::to_string(shuttle < 0 ? -static_cast<long long>(shuttle) : shuttle) + "\u00d7";
}

double effectiveVolume(double volume, bool muted) { return muted ? 0.0 : std::clamp(volume, 0.0, 1.0); }

double volumeFill(double volume, bool muted) {
    const double v = effectiveVolume(volume, muted);
    return v > 0 ? v : 0.0001;
}

bool speakerOff(double volume, bool muted) { return effectiveVolume(volume, muted) <= 0; }

double volumeAt(double x, double w) {
    // An empty bar or a position that is not finite asks for silence, and no division by zero
    // takes place.
    if (!(w > 0) || !std::isfinite(x)) return 0.0;
    return std::clamp(x / w, 0.0, 1.0);
}

bool hasVolumeControl(double rowWidth) { return rowWidth >= kVolumeControlMinRow; }

// While playing, each new frame adds a sample and the rate is taken between the oldest and newest
// ones kept. Any state that is not playing drops everything, so playback that resumes is measured
// from scratch.
bool FrameRateMeter::onState(bool isPlaying, std::int64_t position, double rate, pyrane::core::Duration now) {
    if (!isPlaying) {
        if (!shown_ && samples_.empty()) return false;
        samples_.clear();
        lastFrame_ = -1;
        const bool had = shown_.has_value();
        shown_.reset();
        // A redraw is needed only if a measured number was on show; otherwise the badge already
        // has the nominal text.
        return had;
    }
    // States that changed something other than the frame add no sample. At rate 25, a move of 25
    // frames either way still counts as playback and one of 26 clears the samples.
    if (position == lastFrame_) return false;
    // A jump of more than a second's frames is a seek, not playback.
    if (lastFrame_ >= 0 && static_cast<double>(std::abs(position - lastFrame_)) > nominalRate(rate)) samples_.clear();
    // After a seek this frame becomes the first sample, while shown_ keeps its old value until a
    // new measurement replaces it.
    lastFrame_ = position;
    samples_.push_back({now, position});
    while (samples_.size() > 2 && wholeMillis(now - samples_.front().at) > 1000) samples_.pop_front();
    // Trimming stops at two samples, so slow playback with frames more than a second apart can
    // still be measured.
    if (samples_.size() < 2) return false;
    const std::int64_t span = wholeMillis(now - samples_.front().at);
    // Over a very short span a few milliseconds would swing the result widely; this also keeps the
    // divisor below from being zero.
    if (span < 200) return false;
    // Going from frame 100 to 120 in 1000 ms gives 20 fps.
    const double measured =
        static_cast<double>(samples_.back().frame - samples_.front().frame) * 1000.0 / static_cast<double>(span);
    // The text has one decimal, so smaller changes are not worth a redraw. The old value stays as
    // the reference, which lets slow drift add up until it shows.
    if (shown_ && std::abs(measured - *shown_) < 0.05) return false;
    shown_ = measured;
    return true;
}

std::string FrameRateMeter::text(double rate) const {
    return shown_ ? fmt::format("{:.1f} fps", *shown_) : nominalRateText(rate);
}

// At a nominal 25 the badge turns slow below 23, and 23 itself is not slow.
bool FrameRateMeter::slow(double rate) const { return shown_ && *shown_ < nominalRate(rate) - 2; }

}  // namespace talvo::ui::editor

namespace talvo::ui::editor {

namespace {

constexpr double kCtrl = 24, kPlayMargin = 4, kPlaySquare = 32, kShuttleBox = 40;
// The full group takes 4 × 24 + 32 + 2 × 4 + 40 = 176 px, including the shuttle's place, so the
// buttons do not shift when shuttling begins.
constexpr double kGroupWidth = 4 * kCtrl + kPlaySquare + 2 * kPlayMargin + kShuttleBox;

}  // namespace

TransportButtons transportButtons(double width, double height) {
    const double w = std::isfinite(width) && width > 0 ? width : 0;
    const double h = std::isfinite(height) && height > 0 ? height : 0;
    TransportButtons b;
    b.scale = std::min(1.0, w / kGroupWidth);
    const double s = b.scale;
    double x = (w - kGroupWidth * s) / 2;
    // Each call advances x, so the order of the calls below is the order on screen. In a width of
    // 276 the group starts at 50, and the buttons stand at 50, 74, 102, 138 and 162, with the
    // shuttle at 186.
    auto next = [&](double size, double margin = 0) {
        Rect r{x + margin * s, (h - size * s) / 2, size * s, size * s};
        x += (size + 2 * margin) * s;
        return r;
    };
    b.toStart = next(kCtrl);
    b.back = next(kCtrl);
    b.play = next(kPlaySquare, kPlayMargin);
    b.forward = next(kCtrl);
    b.toEnd = next(kCtrl);
    b.shuttle = {x, 0, kShuttleBox * s, h};
    return b;
}

// Rectangles exclude their right and bottom edges, so touching buttons never both match, and at
// zero size none does.
std::optional<TransportButton> transportButtonAt(const TransportButtons& b, double x, double y) {
    if (b.toStart.contains(x, y)) return TransportButton::toStart;
    if (b.back.contains(x, y)) return TransportButton::back;
    if (b.play.contains(x, y)) return TransportButton::playPause;
    if (b.forward.contains(x, y)) return TransportButton::forward;
    if (b.toEnd.contains(x, y)) return TransportButton::toEnd;
    return std::nullopt;
}

VolumeLayout volumeLayout(double width, double height) {
    const double w = std::isfinite(width) && width > 0 ? width : 0;
    const double h = std::isfinite(height) && height > 0 ? height : 0;
    // A width of 200 puts the speaker at 112 and the bar at 136, 64 px wide. Below kVolumeBox the
    // control starts at 0 and the bar gives up the missing width, down to nothing.
    const double left = std::max(w - kVolumeBox, 0.0);
    VolumeLayout v;
    v.speaker = {left, (h - kSpeakerIcon) / 2, kSpeakerIcon, kSpeakerIcon};
    const double barX = left + kSpeakerIcon + 8;
    v.bar = {barX, (h - kVolumeBarHeight) / 2, std::max(w - barX, 0.0), kVolumeBarHeight};
    return v;
}

}  // namespace talvo::ui::editor

namespace talvo::ui::editor {

void pressTransportButton(bloc::editor::PlaybackCubit& playback, TransportButton button) {
    switch (button) {
        case TransportButton::toStart: (void)playback.seek(0); break;
        case TransportButton::back: (void)playback.seekRelative(-10); break;
        case TransportButton::playPause: (void)playback.togglePlay(); break;
        case TransportButton::forward: (void)playback.seekRelative(10); break;
        // Frames count from 0, so a clip of 100 frames goes to frame 99.
        case TransportButton::toEnd:
            (void)playback.seek(std::max<std::int64_t>(playback.state().frames - 1, 0));
            break;
    }
}

}  // namespace talvo::ui::editor
