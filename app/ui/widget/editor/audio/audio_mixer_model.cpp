/*
 * Turns timeline tracks and the monitor's volume into plain look values that the mixer can compare
 * and draw, and brackets a fader or pan drag. channelStripLooks reads the solo flag once and hands
 * it to channelStripLook for each track, so all strips agree on who is dimmed. Non-finite volumes
 * and pans become 0 on the way in, which keeps the looks comparable, since NaN never equals
 * itself. MixGesture chooses one of two brackets when it opens and later closes that same one.
 */
#include "ui/widget/editor/audio/audio_mixer_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::TimelineTrack;
using bloc::editor::timeline::TrackKind;

double faderFill(double value, double maximum) {
    // Written as !(maximum > 0) so that a NaN maximum is refused along with 0 and negatives;
    // maximum <= 0 would let it through to the division.
    if (!(maximum > 0) || !std::isfinite(value)) return 0;
    return std::clamp(value / maximum, 0.0, 1.0);
}

double faderValueAt(double dy, double height, double maximum) {
    if (!(height > 0) || !std::isfinite(dy)) return 0;
    // Pointer y grows downwards, so the fraction is flipped: with height 200 and maximum 2, dy 50
    // gives (1 - 0.25) * 2 = 1.5. A pointer beyond either end sticks at the maximum or at 0.
    return (1 - std::clamp(dy / height, 0.0, 1.0)) * maximum;
}

std::string autoChipText(std::string_view letter, std::size_t points) {
    std::string text(letter);
    if (points > 0) text += "\u00B7" + std::to_string(points);
    return text;
}

double keyFrame(std::int64_t position) { return static_cast<double>(std::max<std::int64_t>(position, 0)); }

bool ChannelStripLook::operator==(const ChannelStripLook& o) const {
    auto chipsEqual = [](const AutoChipLook& a, const AutoChipLook& b) {
        return a.kind == b.kind && a.text == b.text && a.active == b.active && a.colour == b.colour &&
               a.tooltipKey == b.tooltipKey && a.clears == b.clears;
    };
    // Each field is compared by hand, so a field added to the look must be added here too, or a
    // change in it goes unnoticed. The four-iterator std::equal treats chip lists of different
    // lengths as unequal.
    return id == o.id && label == o.label && kind == o.kind && silenced == o.silenced && dimmedBySolo == o.dimmedBySolo &&
           eqSet == o.eqSet && volume == o.volume && pan == o.pan && volumeText == o.volumeText &&
           faderLit == o.faderLit && muted == o.muted && soloed == o.soloed && meter == o.meter &&
           panAndChips == o.panAndChips &&
           std::equal(chips.begin(), chips.end(), o.chips.begin(), o.chips.end(), chipsEqual);
}

ChannelStripLook channelStripLook(const TimelineTrack& track, bool hasSolo) {
    ChannelStripLook look;
    look.id = track.id;
    look.label = track.label;
    look.kind = track.kind;
    look.muted = track.muted;
    look.soloed = track.soloed;
    // A soloed track that is also muted is not dimmed, yet it still counts as silenced.
    look.dimmedBySolo = hasSolo && !track.soloed;
    look.silenced = track.muted || look.dimmedBySolo;
    look.eqSet = track.eqLow != 0 || track.eqMid != 0 || track.eqHigh != 0;
    look.volume = std::isfinite(track.volume) ? track.volume : 0;
    look.pan = std::isfinite(track.pan) ? track.pan : 0;
    look.volumeText = percentText(look.volume);
    look.faderLit = !track.muted && !look.dimmedBySolo;
    look.meter = track.kind != TrackKind::subtitle;
    look.panAndChips = track.kind == TrackKind::audio;
    if (look.panAndChips) {
        look.chips.push_back({AutoChipKind::eq, "EQ", look.eqSet, 0xFF5A8DB8, "eq_title", false});
        look.chips.push_back({AutoChipKind::volume, autoChipText("V", track.volEnv.size()), !track.volEnv.empty(),
                              kAutomationColour, "track_vol_auto", !track.volEnv.empty()});
        look.chips.push_back({AutoChipKind::pan, autoChipText("P", track.panEnv.size()), !track.panEnv.empty(),
                              kAutomationColour, "track_pan_auto", !track.panEnv.empty()});
    }
    return look;
}

std::vector<ChannelStripLook> channelStripLooks(const bloc::editor::timeline::TimelineState& state) {
    const bool solo = state.hasSolo();
    std::vector<ChannelStripLook> looks;
    looks.reserve(state.tracks->size());
    for (const auto& t : *state.tracks) looks.push_back(channelStripLook(*t, solo));
    return looks;
}

MasterStripLook masterStripLook(double volume, bool muted) {
    MasterStripLook look;
    look.volume = std::isfinite(volume) ? std::clamp(volume, 0.0, kMonitorVolumeMax) : 0;
    look.volumeText = percentText(look.volume);
    look.muted = muted;
    look.faderLit = !muted;
    return look;
}

// Order counts: the same tracks in another order are a different shape.
bool sameStripShape(const std::vector<ChannelStripLook>& a, const std::vector<ChannelStripLook>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ChannelStripLook& x, const ChannelStripLook& y) { return x.id == y.id && x.kind == y.kind; });
}

// --- MixGesture ---

MixGesture::MixGesture(bloc::editor::TimelineCubit& timeline) : timeline_(timeline), local_(timeline) {}

MixGesture::~MixGesture() { close(); }

void MixGesture::open() {
    // A second open without a close ends the earlier bracket first, so begin and end calls stay
    // paired.
    close();
    if (timeline_.attached()) {
        timeline_.beginGesture();
        onEngine_ = true;
    } else {
        local_.open();
    }
}

void MixGesture::close() {
    local_.close();
    // The remembered flag decides, not attached(), which may have changed since open. Clearing it
    // before the call means a repeated close, such as the destructor's, ends nothing twice.
    if (std::exchange(onEngine_, false)) timeline_.endGesture();
}

// --- Tooltips ---

std::string mixTooltip(std::string_view ownKey) { return ownKey.empty() ? std::string() : pyrane::platform::tr(ownKey); }

}  // namespace talvo::ui::editor
