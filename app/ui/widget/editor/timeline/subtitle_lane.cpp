// The subtitle lane on the canvas: where the lane lies (below the rows, or in the subtitle track's
// row, faint while hidden and deaf while locked) and the edit of its cue blocks.
#include "ui/widget/editor/timeline/subtitle_lane.hpp"

#include "bloc/editor/subtitles.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_paint.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::ui::editor::timeline {

namespace {

// The lane's vertical place in canvas coordinates, before scrolling. It is worked out anew for
// each paint and hit test, so changes to the tracks need no notice here.
struct LanePlace {
    double top = 0, height = 0;
    double opacity = 1;
    bool reacts = true;
};

// Serves the canvas twice: as a painter in the subtitle slot and as an overlay that takes the
// pointer. The constructor registers both and the destructor withdraws both, so the area must
// outlive the lane.
class SubtitleLane final : public CanvasLayer, public CanvasOverlay {
public:
    SubtitleLane(TracksArea& area, const SubtitleHolders& holders)
        : area_(area), holders_(holders),
          edit_(holders.cues, holders.selection, area.deps().playback, [this](std::size_t i) { openEditor(i); }) {
        slot().push_back([this](const Cr& cr, const CanvasScene& s) {
            const auto place = this->place();
            paintSubtitleLane(cr, s, {&holders_.cues.cues(), &holders_.selection.state(), place.top, place.height,
                                      place.opacity});
        });
        area_.canvas().overlays().push_back(this);
        // The listeners hold only a weak pointer, so a notice that comes after the flag is gone
        // touches nothing of the lane.
        std::weak_ptr<bool> alive = alive_;
        const auto redraw = [this, alive](const auto&) {
            if (alive.lock()) area_.canvas().invalidateAll();
        };
        cuesSub_ = holders_.cues.listen(redraw);
        selectionSub_ = holders_.selection.listen(redraw);
    }
    ~SubtitleLane() override {
        *alive_ = false;
        // Removes the last painter in the slot, so this lane's painter must still be the last one
        // there. It captures this and must not outlast the object.
        if (!slot().empty()) slot().pop_back();
        std::erase(area_.canvas().overlays(), this);
    }

    bool press(const Pointer& p) override {
        // Other buttons, and presses that miss a cue, are declined with false.
        if (p.button != 1) return false;
        const auto hit = hitAt(p.x, p.y);
        if (!hit) return false;
        // Pointer positions are relative to the view; adding the scroll offset gives canvas x,
        // which is what the edit compares between events.
        edit_.press(*hit, p.x + area_.hOffset(), p.ctrl);
        return true;
    }
    void motion(const Pointer& p) override { edit_.motion(p.x + area_.hOffset(), area_.layout().pps); }
    void release(const Pointer&) override { edit_.release(area_.layout().fps); }
    void cancel() override { edit_.cancel(); }
    std::optional<std::string_view> cursorAt(double x, double y) const override {
        const auto hit = hitAt(x, y);
        if (!hit) return std::nullopt;
        return hit->part == CuePart::body ? "pointer" : "ew-resize";
    }
    std::optional<RegionTip> tipAt(double, double) const override { return std::nullopt; }

private:
    std::vector<LayerPainter>& slot() const {
        return area_.canvas().slots()[static_cast<std::size_t>(CanvasSlot::subtitleLane)];
    }
    // The first subtitle track decides: in the third row with rows 40 px high, the lane starts at
    // 80. Hiding the track only fades the lane, while locking it stops the pointer. Without such a
    // track the lane lies below all rows and always reacts.
    LanePlace place() const {
        const Layout& l = area_.layout();
        const auto& s = area_.deps().timeline.current();
        const auto& tracks = *s.tracks;
        for (std::size_t r = 0; r < tracks.size(); ++r)
            if (tracks[r]->kind == TrackKind::subtitle)
                return {static_cast<double>(r) * l.rowHeight, l.rowHeight, tracks[r]->hidden ? 0.35 : 1.0,
                        !tracks[r]->locked};
        return {l.rowsHeight, kSubtitleLaneHeight, 1, true};
    }
    // Only what is in view takes the pointer, like only that is drawn.
    std::optional<CueHit> hitAt(double x, double y) const {
        const auto place = this->place();
        if (!place.reacts || x < 0 || x >= area_.canvas().get_allocated_width()) return std::nullopt;
        return cueAt(holders_.cues.cues(), area_.layout().pps, place.top, place.height, x + area_.hOffset(),
                     y + area_.vOffset());
    }
    void openEditor(std::size_t index) {
        // The hook is looked up at each call and may be unset; then no editor opens.
        if (area_.deps().hooks.cueEditor) area_.deps().hooks.cueEditor(index);
    }

    TracksArea& area_;
    SubtitleHolders holders_;
    CueLaneEdit edit_;
    pyrane::core::Subscription cuesSub_, selectionSub_;
    // Declared last and so destroyed first, before the subscriptions whose callbacks test it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// An empty layer, so that the caller gets a valid object even without subtitle holders.
class NoLane final : public CanvasLayer {};

}  // namespace

std::unique_ptr<CanvasLayer> installSubtitleLane(TracksArea& area) {
    if (!area.deps().subtitles) return std::make_unique<NoLane>();
    return std::make_unique<SubtitleLane>(area, *area.deps().subtitles);
}

}  // namespace talvo::ui::editor::timeline
