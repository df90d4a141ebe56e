/*
 * Estimates a track's level from its media's loudness envelope instead of measuring the sound
 * played. VuMeter::tick turns the playhead into seconds, finds the clip there, looks up its
 * envelope with vuLevelAt and smooths the result with vuPush. When the media changes, tick answers
 * the new path once, and the target stays 0 until envelopeArrived brings the data.
 */
#include "ui/widget/editor/audio/channel_vu_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::ui::editor {

double vuLevelAt(const std::vector<double>& envelope, double t, double clipStart, double sourceStart, double speed) {
    if (envelope.empty() || !(speed > 0)) return 0;
    // At t 12, a clip starting at 10 with source start 5.01 and speed 2 reads source second 9.01,
    // which falls in window 450.
    const double s = sourceStart + (t - clipStart) * speed;
    if (!std::isfinite(s) || s < 0) return 0;
    const double i = std::floor(s / kVuWindowSeconds);
    // The range is checked on the double, because casting one too large for size_t is undefined.
    if (i < 0 || i >= static_cast<double>(envelope.size())) return 0;
    const double v = envelope[static_cast<std::size_t>(i)];
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
}

std::uint32_t vuColour(double level) {
    if (level > 0.92) return kVuRed;
    if (level > 0.7) return kVuAmber;
    return kVuBlue;
}

double vuPush(double level, double target) {
    if (target >= level) return target;
    // From 1 with a target of 0 the level goes 0.82, 0.67, 0.55 and so on; the floor brings it to
    // exactly 0 on the 35th step instead of fading endlessly.
    const double fallen = level * kVuFall;
    return fallen < kVuFloor ? 0 : fallen;
}

const bloc::editor::timeline::TimelineClip* VuMeter::playingClip(double t, const Clips& clips) {
    // The last clip is reused while the same list object comes in and the clip still contains t.
    // Otherwise the list is scanned again and the first match wins.
    if (clips && clips == scanned_ && playing_ && playing_->contains(t)) return playing_.get();
    scanned_ = clips;
    playing_.reset();
    if (!clips) return nullptr;
    for (const auto& c : *clips)
        if (c->trackId == trackId && c->enabled && !c->title && c->contains(t)) {
            playing_ = c;
            break;
        }
    return playing_.get();
}

std::optional<std::string> VuMeter::tick(bool playing, std::int64_t position, double rate, const Clips& clips) {
    if (!playing || silenced) {
        level_ = 0;
        return std::nullopt;
    }
    // A missing rate counts as 25 frames a second, so position 50 is second 2.
    const double f = rate > 0 ? rate : 25;
    const double t = static_cast<double>(position) / f;
    std::optional<std::string> load;
    double target = 0;
    const auto* clip = playingClip(t, clips);
    if (clip && clip->path && !clip->path->empty()) {
        if (*clip->path != loadedPath_) {
            loadedPath_ = *clip->path;
            // The old envelope goes at once, or the new media would be metered with another file's
            // levels.
            envelope_.reset();
            load = *clip->path;
        }
        const double source =
            envelope_ ? vuLevelAt(*envelope_, t, clip->start, clip->sourceStart, std::abs(clip->speed)) : 0;
        target = source * clip->gain * gain;
        target = std::isfinite(target) ? std::clamp(target, 0.0, 1.0) : 0;
    }
    level_ = vuPush(level_, target);
    return load;
}

void VuMeter::reset() {
    level_ = 0;
    loadedPath_.reset();
    envelope_.reset();
    scanned_.reset();
    playing_.reset();
}

void VuMeter::envelopeArrived(const std::string& path, std::vector<double> envelope) {
    if (loadedPath_ != path) return;
    envelope_ = std::move(envelope);
}

}  // namespace talvo::ui::editor
