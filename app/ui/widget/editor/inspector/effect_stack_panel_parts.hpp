#pragma once
// The effect stack's widgets.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support
namespace talvo::ui::widget::editor::feature_search {
class AnchorBinding;
}

namespace talvo::ui::editor {

class StabilizeButton;

namespace detail {

// The effect widgets' shared look, installed once for the screen.
void installFxStyles();
// Draws the widget's text in the colour.
void tintText(Gtk::Widget& widget, std::uint32_t argb);
// A label showing its text as plain text, in a style class.
Gtk::Label* fxLabel(const std::string& text, const char* styleClass, float xalign = 0);

// A 15-px glyph button with 2 px around it, a tooltip and a pressed highlight.
class IconBtn : public Gtk::Button {
public:
    IconBtn(char32_t glyph, std::uint32_t argb, const std::string& tooltip, std::function<void()> action);
    void setGlyph(char32_t glyph, std::uint32_t argb);

private:
    Gtk::Label* icon_;
};

// A tile of the row drawn by a painter; a click runs its action.
class StackTile : public Gtk::DrawingArea {
public:
    StackTile(int width, char32_t big, std::uint32_t bigColour, char32_t small, const std::string& tooltip);
    std::function<void()> onClick;
    // Opens the menu below the tile, its left edge at the tile's. The toolkit places a menu at a
    // widget with a window of its own by the widget's allocation inside that window, which puts it
    // off by the tile's offset in its parent.
    void popupBelow(Gtk::Menu& menu);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    char32_t big_, small_;
    std::uint32_t bigColour_;
    bool hovered_ = false, pressed_ = false;
};

class EffectCard : public Gtk::Box {
public:
    EffectCard(support::EditorContext& context, std::string clipId, EffectCardSpec spec);
    const EffectCardSpec& spec() const { return spec_; }
    // The playhead moved on or off the clip: only the foot's enabled state follows.
    void setInside(bool inside);
    Gtk::Widget* foot() const { return foot_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void act(CardAction action);
    support::EditorContext& context_;
    std::string clipId_;
    EffectCardSpec spec_;
    Gtk::Widget* foot_ = nullptr;
    StabilizeButton* stabilise_ = nullptr;
    support::LifeToken life_;
};

}  // namespace detail

class EffectStackPanel : public Gtk::Box {
public:
    explicit EffectStackPanel(support::EditorContext& context);
    ~EffectStackPanel() override;

    const std::vector<detail::EffectCard*>& cards() const { return cards_; }
    detail::StackTile* addTile() const { return addTile_; }
    Gtk::Menu* addMenu() const { return menu_.get(); }
    Gtk::Label& hint() { return hint_; }
    Gtk::Widget& row() { return row_; }
    // How often the row was built; the playhead never builds it.
    int builds() const { return builds_; }
    void openAddMenu();

private:
    void onTimeline();
    void onPlayback();
    void rebuild(const bloc::editor::TimelineClip* clip, bool inside);

    support::EditorContext& context_;
    Gtk::Label hint_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
    detail::StackTile* addTile_ = nullptr;
    std::vector<detail::EffectCard*> cards_;
    std::unique_ptr<Gtk::Menu> menu_;
    std::unique_ptr<widget::editor::feature_search::AnchorBinding> addAnchor_, presetAnchor_;
    const void* shownClips_ = nullptr;
    std::optional<std::string> shownId_;
    std::string rowClipId_;
    bool inside_ = false;
    bool built_ = false;
    int builds_ = 0;
    pyrane::core::Subscription timelineSub_, playbackSub_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
