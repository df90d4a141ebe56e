/*
 * Feeds a track's level meter from playback while the widget is mapped. Each playback state goes
 * through VuMeter::tick; when that answers a media path, load fetches its RMS envelope and hands
 * it back through envelopeArrived. Unmapping cancels the subscription, ends the life token and
 * resets the meter.
 */
#include "ui/widget/editor/audio/channel_vu.hpp"

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/media/waveform_service.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/audio/audio_mixer_model.hpp"
#include "ui/widget/editor/audio/channel_vu_paint.hpp"

namespace talvo::ui::editor {

ChannelVu::ChannelVu(support::EditorContext& context, std::string trackId) : context_(context) {
    set_name("channel-vu");
    meter_.trackId = std::move(trackId);
    set_size_request(static_cast<int>(kMeterWidth), -1);
}

ChannelVu::~ChannelVu() {
    playbackSub_.cancel();
    // The token exists only between map and unmap, hence the test.
    if (life_) life_->end();
}

void ChannelVu::setParams(double gain, bool silenced) {
    meter_.gain = gain;
    meter_.silenced = silenced;
}

void ChannelVu::on_map() {
    Gtk::DrawingArea::on_map();
    // Each showing gets a new token, so a load begun before an unmap watches an ended one and
    // cannot write into the next showing.
    life_ = std::make_unique<support::LifeToken>();
    playbackSub_ = context_.holders.playback().listen([this](const bloc::editor::PlaybackState& s) {
        const double before = meter_.level();
        if (auto path = meter_.tick(s.isPlaying, s.position, s.rate, context_.holders.timeline().current().clips))
            load(*path);
        // An unchanged level costs no repaint, as when playback is paused and the bar is already
        // at 0.
        if (meter_.level() != before) queue_draw();
    });
}

void ChannelVu::on_unmap() {
    playbackSub_.cancel();
    if (life_) life_->end();
    life_.reset();
    // Off screen the level is let go: the next showing starts from an empty bar.
    meter_.reset();
    Gtk::DrawingArea::on_unmap();
}

void ChannelVu::load(const std::string& path) {
    auto loading = media::WaveformService::rms(path);
    loading.onComplete([this, loading, path, watch = life_->watch()] {
        // After a failed load the meter still remembers the path, so it is not requested again on
        // each playback state.
        if (!watch || loading.failed()) return;
        meter_.envelopeArrived(path, loading.result());
    });
}

bool ChannelVu::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    ++draws_;
    paintVu(cr, get_allocated_width(), get_allocated_height(), meter_.level());
    return true;
}

}  // namespace talvo::ui::editor
