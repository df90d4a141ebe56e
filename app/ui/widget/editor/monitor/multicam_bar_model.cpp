/*
 * Holds the multicam bar's decisions apart from its widgets: texts, enabled flags, menu rows and
 * what a choice does to the cubit. Both syncs note the angles' paths, await their readings one by
 * one, compute offsets and pass them to applySyncOffsets, which drops them if the angles have
 * changed. Position is the link throughout: readings, offsets and menu rows all match angles by
 * index.
 */
#include "ui/widget/editor/monitor/multicam_bar_model.hpp"

#include <fmt/format.h>

#include <cmath>

#include "bloc/editor/multicam_sync.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/view/editor_shortcuts_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::MulticamCubit;
using bloc::editor::MulticamState;
using pyrane::platform::tr;

std::string multicamOffsetText(double offset) {
    // NaN and infinity also give an empty text, so no such value reaches the chip.
    if (!std::isfinite(offset) || offset == 0) return {};
    // Only the plus is added by hand, as the format writes the minus itself: 1.5 gives "+1.5s" and
    // -0.5 gives "-0.5s". A tiny offset still shows, 0.04 as "+0.0s".
    return fmt::format("{}{:.1f}s", offset >= 0 ? "+" : "", offset);
}

MulticamControls multicamControls(const MulticamState& state) {
    return {.shown = !state.angles.empty(), .syncEnabled = state.isReady(), .clearEnabled = !state.cuts.empty()};
}

std::vector<MulticamMenuItem> audioMenuItems(const MulticamState& state) {
    std::vector<MulticamMenuItem> items;
    items.push_back({.text = tr("multicam_audio_follow"), .marked = state.audioAngle == bloc::editor::kNoAudioAngle});
    items.push_back({.divider = true});
    for (std::size_t i = 0; i < state.angles.size(); ++i) {
        const auto& angle = state.angles[i];
        // The text counts from 1 while the mark compares the index from 0.
        items.push_back({.text = fmt::format("{}. {}", i + 1, angle.label),
                         .enabled = angle.hasAudio,
                         .marked = state.audioAngle == std::int32_t(i)});
    }
    return items;
}

std::int32_t audioMenuChoice(std::size_t row) {
    // Two rows stand before the angles, so row 4 gives 2, the third angle.
    return row == 0 ? bloc::editor::kNoAudioAngle : std::int32_t(row) - 2;
}

std::vector<ChipMenuItem> chipMenuItems(const bloc::editor::MulticamAngle& angle) {
    return {{ChipAction::setAudio, angle.hasAudio},
            {ChipAction::syncBack, true},
            {ChipAction::syncForward, true},
            {std::nullopt, true},
            {ChipAction::remove, true}};
}

void runChipAction(MulticamCubit& multicam, std::size_t index, ChipAction action) {
    const auto& angles = multicam.state().angles;
    if (index >= angles.size()) return;
    // Copied before the switch, because the calls below change the state it comes from.
    const double offset = angles[index].offset;
    switch (action) {
        case ChipAction::setAudio: multicam.setAudioAngle(std::int32_t(index)); break;
        case ChipAction::syncBack: multicam.setOffset(index, offset - 0.5); break;
        case ChipAction::syncForward: multicam.setOffset(index, offset + 0.5); break;
        case ChipAction::remove: multicam.removeAngle(index); break;
    }
}

namespace {
std::vector<std::string> anglePaths(const MulticamState& state) {
    std::vector<std::string> paths;
    for (const auto& angle : state.angles) paths.push_back(angle.path);
    return paths;
}
}  // namespace

void applySyncOffsets(MulticamCubit& multicam, const std::vector<std::string>& paths, const std::vector<double>& offsets) {
    // The holder only checks the count; angles closed and added meanwhile would take foreign offsets.
    if (anglePaths(multicam.state()) != paths) return;
    multicam.setOffsets(offsets);
}

// The reader and the callback are taken by value and live in the coroutine; the cubit is a
// reference and must outlive the task.
pyrane::core::Task<> timecodeSync(MulticamCubit& multicam, StartSecondsReader startSeconds, MulticamMessage message) {
    const auto paths = anglePaths(multicam.state());
    std::vector<std::optional<double>> starts;
    int found = 0;
    for (const auto& path : paths) {
        auto reading = startSeconds(path);
        // A missing timecode is stored as an empty entry, which keeps the later readings at their
        // angle's index.
        starts.push_back(co_await reading);
        if (starts.back()) ++found;
    }
    // One start time has nothing to be aligned with.
    if (found < 2) {
        message(tr("multicam_tc_missing"));
        co_return;
    }
    applySyncOffsets(multicam, paths, bloc::editor::timecodeSyncOffsets(starts));
}

pyrane::core::Task<> autoSync(MulticamCubit& multicam, EnvelopeReader peaks, MulticamMessage) {
    // A copy, since the state may change at each await while the loop is still walking the angles.
    const auto angles = multicam.state().angles;
    const auto paths = anglePaths(multicam.state());
    std::vector<bloc::editor::Envelope> envelopes;
    for (const auto& angle : angles) {
        // Stays empty for an angle without sound but is still pushed, so envelope i belongs to
        // angle i.
        bloc::editor::Envelope envelope;
        if (angle.hasAudio) {
            auto reading = peaks(angle.path);
            envelope = co_await reading;
        }
        envelopes.push_back(std::move(envelope));
    }
    // The worker owns its copy: nothing it reads is touched by the UI thread meanwhile.
    // Named first: this compiler destroys temporaries of an await expression twice.
    auto correlate = [envelopes = std::move(envelopes)] { return bloc::editor::autoSyncOffsets(envelopes); };
    auto work = pyrane::core::runInBackground(std::move(correlate));
    const std::vector<double> offsets = co_await work;
    applySyncOffsets(multicam, paths, offsets);
}

void commitMulticam(const MulticamCubit& multicam, const bloc::editor::PlaybackCubit& playback,
                    bloc::editor::TimelineCubit& timeline) {
    // Not const, so that the audio and the pieces can be moved into the timeline call.
    auto program = bloc::editor::multicamProgram(multicam.state());
    (void)timeline.placeMulticam(std::move(program.audio), std::move(program.pieces), view::playheadSeconds(playback));
}

}  // namespace talvo::ui::editor
