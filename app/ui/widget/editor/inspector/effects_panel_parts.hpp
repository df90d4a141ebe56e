/*
 * Declares the title block and the scrolling inspector panel that holds it among its other blocks.
 * The panel keeps the ids of the clips and composition shown as members, refreshes them when the
 * timeline changes, and lets its controls' callbacks read them at the moment of use. Pointers to
 * the optional controls are valid only until the next rebuild.
 */
#pragma once
// The inspector's widgets. Included only by the inspector's own sources and tests.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/inspector/audio_controls.hpp"
#include "ui/widget/editor/inspector/effects_panel.hpp"
#include "ui/widget/editor/inspector/effects_panel_model.hpp"
#include "ui/widget/editor/inspector/speed_control.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"
#include "ui/widget/editor/inspector/transition_control.hpp"

namespace talvo::ui::editor {

// The title block: its first line and the button that opens the title editor.
class TitleControl : public Gtk::Box {
public:
    explicit TitleControl(std::function<void()> onEdit);
    void setTitle(const bloc::editor::timeline::TitleSpec& spec);
    Gtk::Label& preview() { return preview_; }
    Gtk::Button& editButton() { return edit_; }

private:
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Label preview_;
    Gtk::Button edit_;
};

class EffectsPanel : public Gtk::ScrolledWindow {
public:
    explicit EffectsPanel(support::EditorContext& context);
    ~EffectsPanel() override;

    // The blocks shown now, in order, and how many times the column was built anew.
    const std::vector<InspectorBlock>& blocks() const { return shown_; }
    std::size_t rebuilds() const { return rebuilds_; }
    // Counts the states whose key differed; rebuilds() counts those that also changed the block
    // list. Selecting another clip with the same blocks raises only this one.
    std::size_t redraws() const { return redraws_; }
    Gtk::Widget* effectStack() { return stack_; }
    // This and the getters below return null while their block is not shown. A rebuild deletes the
    // control, so do not keep the pointer across a timeline change.
    TransitionControl* transition() { return transition_; }
    SpeedControl* speed() { return speed_; }
    GainControl* gain() { return gain_; }
    TitleControl* title() { return title_; }
    ClipAudioFx* clipAudio() { return audio_; }

private:
    void onTimeline(const TimelineState& state);
    void rebuild(const InspectorLayout& layout);
    void update(const InspectorLayout& layout);
    void editTitle();

    support::EditorContext& context_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box blocks_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Widget* stack_ = nullptr;
    std::vector<InspectorBlock> shown_;
    std::optional<InspectorKey> key_;
    // The callbacks hold references to the first two strings and read the third through the panel,
    // so assigning a new id redirects existing controls.
    std::string clipId_, soundClipId_, compositionId_;
    TransitionControl* transition_ = nullptr;
    SpeedControl* speed_ = nullptr;
    GainControl* gain_ = nullptr;
    TitleControl* title_ = nullptr;
    ClipAudioFx* audio_ = nullptr;
    // Shared by the gain and pan drags, which open and close it through their callbacks.
    timeline::GestureScope gesture_;
    std::size_t rebuilds_ = 0, redraws_ = 0;
    pyrane::core::Subscription subscription_;
    // Its watch guards the title editor's completion, which can come after the panel is gone.
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
