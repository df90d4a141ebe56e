#pragma once
// The Transcript page's review panel: what to look for and how strictly, the running review with
// its progress and Stop, and one card per finding to accept, reject or act on differently. It owns
// no data: every control calls the review holder, and the panel follows its states.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/transcript/transcript_review_panel_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
class FrameClock;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

namespace detail {
// The running view's 4-px bar: the progress when there is some, a sliding segment otherwise.
class ReviewProgressBar : public Gtk::DrawingArea {
public:
    ReviewProgressBar();
    ~ReviewProgressBar() override;
    void setProgress(double progress);
    std::optional<double> fill() const { return reviewProgressFill(progress_); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double progress_ = 0;
    double phase_ = 0;
    std::unique_ptr<support::FrameClock> clock_;
    pyrane::core::TimerHandle ticks_;
};
}  // namespace detail

class TranscriptReviewPanel : public Gtk::Box {
public:
    explicit TranscriptReviewPanel(support::EditorContext& context);
    ~TranscriptReviewPanel() override;

    bloc::editor::ReviewPhase phase() const { return shown_; }
    Gtk::Button* runButton() { return run_; }
    Gtk::Button* stopButton() { return stop_; }
    Gtk::Button* acceptAllButton() { return acceptAll_; }
    Gtk::Button* settingsButton() { return settings_; }
    Gtk::Label* failureNote() { return failed_; }
    Gtk::Label* foundLabel() { return found_; }
    detail::ReviewProgressBar* progressBar() { return progress_; }
    Gtk::Scale* strengthSlider() { return strength_; }
    // The card of a hit, and its accept button while the hit is pending.
    Gtk::Widget* card(const std::string& id);
    Gtk::Button* acceptButton(const std::string& id);
    Gtk::Label* quoteLabel(const std::string& id);
    Gtk::Label* reasonLabel(const std::string& id);
    // Taps the card outside its buttons.
    void tapCard(const std::string& id);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    struct Card {
        Gtk::Widget* widget = nullptr;
        Gtk::Button* accept = nullptr;
        Gtk::Label* quote = nullptr;
        Gtk::Label* reason = nullptr;
    };
    void follow(const bloc::editor::TranscriptReviewState& state);
    void rebuild();
    Gtk::Widget* setupView(const bloc::editor::TranscriptReviewState& state);
    Gtk::Widget* runningView(const bloc::editor::TranscriptReviewState& state);
    Gtk::Widget* resultsView(const bloc::editor::TranscriptReviewState& state);
    Gtk::Widget* categoryTile(const bloc::editor::TranscriptReviewState& state, const ReviewCategoryRow& row);
    Gtk::Widget* hitCard(const bloc::editor::TranscriptReviewState& state, const bloc::editor::ReviewHit& hit);

    support::EditorContext& context_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
    bloc::editor::ReviewPhase shown_ = bloc::editor::ReviewPhase::setup;
    Gtk::Button* run_ = nullptr;
    Gtk::Button* stop_ = nullptr;
    Gtk::Button* acceptAll_ = nullptr;
    Gtk::Button* settings_ = nullptr;
    Gtk::Label* failed_ = nullptr;
    Gtk::Label* found_ = nullptr;
    Gtk::Label* strengthValue_ = nullptr;
    Gtk::Scale* strength_ = nullptr;
    detail::ReviewProgressBar* progress_ = nullptr;
    std::map<std::string, Card> cards_;
    std::optional<bloc::editor::TranscriptReviewState> built_;
    bool wordsBuilt_ = false;
    bool rebuildQueued_ = false;
    pyrane::core::Subscription review_, edit_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
