/*
 * Declares the drawn chip area and the box that joins it to the text field and the save logic. The
 * panel owns its NotesEditor, which knows no widgets, while the chip area keeps its own ChipLayout
 * and scroll position. The accessors hand out references into these objects, so they are valid
 * only while the panel lives.
 */
#pragma once
// The notes panel's widgets.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <memory>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/inspector/notes_panel.hpp"
#include "ui/widget/editor/inspector/notes_panel_model.hpp"

namespace talvo::ui::editor {

namespace detail {

// Every chip in one drawn area with its own hit test; it scrolls itself when the chips are many.
class NoteChips : public Gtk::DrawingArea {
public:
    NoteChips();
    std::function<void(std::size_t)> onChip;
    void setStamps(std::vector<bloc::editor::NoteTimestamp> stamps);
    // The reference stays valid for the widget's life, but indices into it lose their meaning once
    // new stamps are laid out.
    const ChipLayout& layout() const { return layout_; }
    double charWidth() const { return charWidth_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void relayout();
    std::vector<bloc::editor::NoteTimestamp> pending_;
    ChipLayout layout_;
    // Starts at the same 7 px that noteChipCharWidth() falls back to when it measures nothing.
    double charWidth_ = 7;
    double scroll_ = 0;
    int laidWidth_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace detail

class NotesPanel : public Gtk::Box {
public:
    explicit NotesPanel(support::EditorContext& context);
    ~NotesPanel() override;
    Gtk::TextView& field() { return field_; }
    detail::NoteChips& chips() { return chips_; }
    // Dereferences editor_, so that pointer must be set when this is called.
    NotesEditor& editor() { return *editor_; }

protected:
    void on_parent_changed(Gtk::Widget* previous) override;

private:
    void textChanged();
    support::EditorContext& context_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView field_;
    detail::NoteChips chips_;
    std::unique_ptr<NotesEditor> editor_;
    bool showing_ = false;
    pyrane::core::Subscription projectSub_;
    // Members are destroyed in reverse order, so life_ and projectSub_ go before editor_, chips_
    // and field_.
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
