/*
 * Declares the GTK widgets of the dialog that edits the options of one effect. EffectOptionsView
 * is the outer box: it is given a clip id, an effect index and a bool modal, and keeps a list of
 * pointers to its OptionRowViews. Each row holds the OptionRow it shows, a reference back to the
 * dialog, and one pointer for each kind of control. ValueBar, Diamond and Swatch are drawn
 * controls; the last two have a public click callback, while the bar is given the timeline cubit
 * directly.
 */
#pragma once
// The effect options dialog's widgets.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_model.hpp"

namespace talvo::ui::editor::detail {

// A forward declaration is enough for IconBtn because the dialog keeps only a pointer to it; code
// that calls it needs the full definition.
class IconBtn;
class EffectOptionsView;

// The value bar: its whole area takes the pointer; a tap is one undo step, so is a whole drag.
class ValueBar : public Gtk::DrawingArea {
public:
    explicit ValueBar(bloc::editor::TimelineCubit& timeline);
    void set(double fill, bool enabled, ValueBarGesture::Target target);
    const ValueBarGesture& gesture() const { return gesture_; }
    double fill() const { return fill_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_unrealize() override;

private:
    ValueBarGesture gesture_;
    ValueBarGesture::Target target_;
    // Below zero from the start, so fill() returns -1 until another value is stored.
    double fill_ = -1;
    bool enabled_ = false;
};

class Diamond : public Gtk::DrawingArea {
public:
    Diamond();
    void set(bool keyed, bool enabled);
    bool keyed() const { return keyed_; }
    // Empty until the owner assigns it. Calling an empty std::function throws, so it needs a test
    // before the call.
    std::function<void()> onClick;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;

private:
    bool keyed_ = false, enabled_ = false;
};

// The row's swatch (enabled or not) or a palette swatch (the current colour or not).
class Swatch : public Gtk::DrawingArea {
public:
    Swatch(int size, bool palette);
    void set(std::uint32_t argb, bool enabledOrCurrent);
    std::uint32_t colour() const { return argb_; }
    std::function<void()> onClick;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    bool palette_;
    bool pressed_ = false;
    std::uint32_t argb_ = 0;
    bool flag_ = false;
};

class OptionRowView : public Gtk::Box {
public:
    OptionRowView(EffectOptionsView& dialog, const OptionRow& row);
    void update(const OptionRow& row);
    const OptionRow& row() const { return row_; }
    Gtk::Label* label() const { return label_; }
    ValueBar* bar() const { return bar_; }
    Diamond* diamond() const { return diamond_; }
    Gtk::ComboBoxText* choice() const { return choice_; }
    Swatch* swatch() const { return swatch_; }
    Gtk::Button* file() const { return file_; }

private:
    // A reference, so the row must not outlive the dialog it was built for.
    EffectOptionsView& dialog_;
    OptionRowKind kind_;
    std::string paramId_;
    OptionRow row_;
    bool updated_ = false;
    bool setting_ = false;
    // The control pointers start null and the accessors return them as they are, so a caller must
    // test one before using it.
    Gtk::Label* label_ = nullptr;
    ValueBar* bar_ = nullptr;
    Diamond* diamond_ = nullptr;
    Gtk::ComboBoxText* choice_ = nullptr;
    Swatch* swatch_ = nullptr;
    Gtk::Button* file_ = nullptr;
    Gtk::Label* fileName_ = nullptr;
};

class EffectOptionsView : public Gtk::Box {
public:
    EffectOptionsView(support::EditorContext& context, std::string clipId, std::int64_t index, support::Modal<bool> modal);
    ~EffectOptionsView() override;

    support::EditorContext& context() { return context_; }
    const std::string& clipId() const { return clipId_; }
    std::int64_t index() const { return index_; }
    const OptionsView& view() const { return view_; }
    const std::vector<OptionRowView*>& rows() const { return rowViews_; }
    Gtk::Box* titleRow() const { return titleRow_; }
    Gtk::Label* offClipNote() const { return note_; }
    void openPalette(const OptionRow& row);
    void pickFile(const OptionRow& row);

private:
    void refresh();
    void closeAfterFrame();

    support::EditorContext& context_;
    std::string clipId_;
    std::int64_t index_;
    support::Modal<bool> modal_;
    OptionsView view_;
    bool built_ = false;
    bool closing_ = false;
    Gtk::Box* titleRow_ = nullptr;
    Gtk::Label* title_ = nullptr;
    IconBtn* bypass_ = nullptr;
    Gtk::Label* note_ = nullptr;
    Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 0};
    std::vector<OptionRowView*> rowViews_;
    // Members are destroyed in reverse order: life_ first, then these subscriptions, then
    // rowViews_ and rows_. Declared above rows_, the subscriptions would still exist after the row
    // box was gone.
    pyrane::core::Subscription timelineSub_, playbackSub_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor::detail
