/*
 * Shows the font picker and the form row that opens it. FontPickerDialog::show() builds a
 * FontPickerView inside a modal; its search text and scroll position go to a FontPickerModel, and
 * the canvas list draws the rows that model reports. Hovering a row changes the sample below,
 * while releasing the main button on it answers the modal with the family. FontPickerField passes
 * that answer to its callback and changes its own text when setValue() is called. The view and the
 * labels take their faces from fontCatalog(), which a ScopedFontCatalog can replace for a while.
 */
#include "ui/widget/editor/dialogs/titles/font_picker.hpp"

#include <gtkmm.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "service/platform/system_fonts.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_paint.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// Adapts SystemFonts to the catalogue interface by forwarding each call. It holds a reference, so
// the font index must outlive it.
class SystemFontCatalog final : public FontCatalog {
public:
    explicit SystemFontCatalog(platform::SystemFonts& fonts) : fonts_(fonts) {}
    Task<std::vector<std::string>> families() override { return fonts_.families(); }
    Task<bool> ensureLoaded(std::string name) override { return fonts_.ensureLoaded(std::move(name)); }
    bool warm(const std::string& name) override { return fonts_.warm(name); }
    bool isWarm(const std::string& name) const override { return fonts_.isWarm(name); }
    std::optional<std::string> faceFor(const std::string& name) const override { return fonts_.faceFor(name); }
    std::optional<std::string> nameFaceFor(const std::string& name) const override { return fonts_.nameFaceFor(name); }
    // The task is kept in a member so that its handle outlives this call; a later start replaces
    // it.
    void startPrewarm() override { starting_ = fonts_.startPrewarm(); }
    void pausePrewarm() override { fonts_.pausePrewarm(); }
    void prioritize(const std::vector<std::string>& names) override { fonts_.prioritize(names); }
    bool warming() const override { return fonts_.prewarming && !fonts_.prewarmDone; }
    pyrane::core::Subscription onProgress(std::function<void()> changed) override {
        // Listeners of the catalogue need only the signal, so the progress number is dropped here.
        return fonts_.warmProgress.listen([changed = std::move(changed)](const int&) { changed(); });
    }

private:
    platform::SystemFonts& fonts_;
    std::optional<Task<void>> starting_;
};

// Returns a reference to the static pointer itself, so a scope can both read the installed
// catalogue and assign a new one. Null means that no scope is active.
FontCatalog*& installedCatalog() {
    static FontCatalog* installed = nullptr;
    return installed;
}

Pango::FontDescription faceDescription(const std::optional<std::string>& face, double size) {
    Pango::FontDescription font;
    // Set as a family, never parsed: a name such as "Noto Sans Bold" stays one family.
    font.set_family(face ? *face : std::string("sans-serif"));
    // Pango counts 1024 units to one device unit, so a size of 13 is passed as 13312. An absolute
    // size does not change with the font resolution.
    font.set_absolute_size(size * PANGO_SCALE);
    return font;
}

// The face is set through attributes and not markup, so characters such as "&" or "<" in the
// label's text need no escaping.
void applyFace(Gtk::Label& label, const std::optional<std::string>& face, double size) {
    auto attrs = Pango::AttrList();
    auto attr = Pango::Attribute::create_attr_font_desc(faceDescription(face, size));
    attrs.insert(attr);
    label.set_attributes(attrs);
}

// The family rows: one canvas over the visible part of the list, scrolled by a shared adjustment,
// each row drawn in its family's face. Thousands of rows would be far too slow as widgets.
class FontList : public Gtk::DrawingArea {
public:
    // The model is held by reference and must outlive the list. `focused` runs when hovering has
    // changed the model's focused family; `chosen` receives the family of the row on which the
    // button was released.
    FontList(FontPickerModel& model, Glib::RefPtr<Gtk::Adjustment> adjustment, std::function<void()> focused,
             std::function<void(std::string)> chosen)
        : model_(model), adjustment_(std::move(adjustment)), focused_(std::move(focused)), chosen_(std::move(chosen)) {
        set_name("font-list");
        add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK |
                   Gdk::SMOOTH_SCROLL_MASK | Gdk::LEAVE_NOTIFY_MASK);
        set_vexpand(true);
        set_hexpand(true);
        set_size_request(-1, 200);
    }
    // Must run whenever the row count or the height changes, as the scroll range comes from both.
    // Ten rows make 380; with a page of 200 the offset can reach 180, so an old offset of 300 is
    // pulled back to 180. The upper end is never below the page, which leaves an empty or short
    // list with nothing to scroll.
    void relayout() {
        const double rows = static_cast<double>(model_.rowCount()) * kFontRowHeight;
        const double page = std::max(1, get_allocated_height());
        adjustment_->configure(std::min(adjustment_->get_value(), std::max(0.0, rows - page)), 0, std::max(rows, page),
                               kFontRowHeight, page * 0.9, page);
        queue_draw();
    }

protected:
    // The page size is the allocated height, so a new allocation also needs a new scroll range.
    void on_size_allocate(Gtk::Allocation& a) override {
        Gtk::DrawingArea::on_size_allocate(a);
        relayout();
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const double offset = adjustment_->get_value();
        const double width = get_allocated_width();
        // Starts at the row cut by the top edge: an offset of 100 gives row 2, drawn from y = 76 -
        // 100 = -24. The loop stops below the bottom edge, so the cost of a draw depends on the
        // height and not on the number of families.
        const std::size_t first = FontPickerModel::firstVisibleRow(offset);
        const std::size_t count = model_.rowCount();
        for (std::size_t row = first; row < count; ++row) {
            const double y = static_cast<double>(row) * kFontRowHeight - offset;
            if (y > get_allocated_height()) break;
            const auto family = model_.familyAt(row);
            paintFontRow(cr, {family.empty() ? tr("font_default") : family, model_.nameFaceFor(family), model_.isCurrent(row),
                              hovered_ == row},
                         y, width);
        }
        return true;
    }
    bool on_motion_notify_event(GdkEventMotion* e) override {
        auto row = model_.rowAt(e->y, adjustment_->get_value());
        // Redraws only when the pointer enters another row or leaves the rows, not on every
        // movement within one.
        if (row != hovered_) {
            hovered_ = row;
            queue_draw();
        }
        // hover() answers true only for a new family, so the sample, whose face may need a
        // synchronous check, is not rebuilt on each motion event.
        if (row && model_.hover(*row) && focused_) focused_();
        return Gtk::DrawingArea::on_motion_notify_event(e);
    }
    bool on_leave_notify_event(GdkEventCrossing* e) override {
        // Only the highlight goes. The model keeps its focused family, so the sample still shows
        // the last one hovered.
        hovered_.reset();
        queue_draw();
        return Gtk::DrawingArea::on_leave_notify_event(e);
    }
    bool on_button_release_event(GdkEventButton* e) override {
        // The row under the pointer at release counts, not the one where the button went down. Row
        // 0 answers with an empty name, the default face; a release outside the rows chooses
        // nothing.
        if (e->button == 1)
            if (auto row = model_.rowAt(e->y, adjustment_->get_value()); row && chosen_) chosen_(model_.familyAt(*row));
        return true;
    }
    // Smooth scrolling brings a fractional delta, while wheel steps count as 1 or -1. One step
    // moves three rows, 3 * 38 = 114, and other directions leave the offset unchanged.
    bool on_scroll_event(GdkEventScroll* e) override {
        double dy = 0;
        if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
        else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
        else if (e->direction == GDK_SCROLL_UP) dy = -1;
        const double top = adjustment_->get_upper() - adjustment_->get_page_size();
        // The adjustment's upper value includes one page, so the greatest offset is upper minus
        // page size.
        adjustment_->set_value(std::clamp(adjustment_->get_value() + dy * kFontRowHeight * 3, 0.0, std::max(0.0, top)));
        return true;
    }

private:
    FontPickerModel& model_;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    std::function<void()> focused_;
    std::function<void(std::string)> chosen_;
    std::optional<std::size_t> hovered_;
};

// The content of the picker: search entry, list area and sample. The list area is a stack showing
// one of four states, chosen in refresh() from the model's answer.
class FontPickerView : public Gtk::Box {
public:
    FontPickerView(FontCatalog& fonts, std::string current, support::Modal<std::string> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), fonts_(fonts), model_(fonts, std::move(current)), modal_(modal),
          adjustment_(Gtk::Adjustment::create(0, 0, 1, kFontRowHeight, 100, 1)),
          list_(model_, adjustment_, [this] { showSample(); }, [this](std::string f) { modal_.answer(std::move(f)); }) {
        set_name("font-picker");
        search_.set_name("font-search");
        support::showHintWhileEmpty(search_, tr("font_search"));
        search_.set_icon_from_icon_name("edit-find-symbolic");
        search_.signal_changed().connect([this] { refresh(); });
        pack_start(search_, false, false);

        spinner_.set_name("font-loading");
        spinner_.start();
        noneFound_.set_text(tr("font_none_found"));
        noneFound_.set_name("font-none-found");
        noMatch_.set_text(tr("font_no_match"));
        noMatch_.set_name("font-no-match");
        scrollbar_.set_adjustment(adjustment_);
        scrollbar_.set_name("font-scrollbar");
        listBox_.pack_start(list_, true, true);
        listBox_.pack_start(scrollbar_, false, false);
        stack_.add(spinner_, "loading");
        stack_.add(noneFound_, "none");
        stack_.add(noMatch_, "nomatch");
        stack_.add(listBox_, "list");
        stack_.set_vexpand(true);
        pack_start(stack_, true, true);

        caption_.set_xalign(0);
        caption_.set_name("font-sample-caption");
        caption_.get_style_context()->add_class("talvo-slider-label");
        caption_.set_ellipsize(Pango::ELLIPSIZE_END);
        sample_.set_xalign(0);
        sample_.set_name("font-sample");
        sample_.set_text(tr("font_sample"));
        sample_.set_ellipsize(Pango::ELLIPSIZE_END);
        auto* sampleBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        sampleBox->pack_start(caption_, false, false);
        sampleBox->pack_start(sample_, false, false);
        pack_start(*sampleBox, false, false);

        // The canvas does not move with the adjustment, so each new offset needs a redraw. The
        // model is told first, so that it can ask for the families now in view to be checked
        // early.
        adjustment_->signal_value_changed().connect([this] {
            model_.scrolled(adjustment_->get_value());
            list_.queue_draw();
        });
        // A finished check may make a family's face usable, so the rows are drawn again. The watch
        // stops a late call from touching a destroyed view.
        progress_ = fonts_.onProgress([this, watch = life_.watch()] {
            if (!watch) return;
            list_.queue_draw();
            updateHint();
        });
        // A stack ignores a hidden child as its visible one: show them before choosing.
        stack_.show_all();
        // The callback refreshes once the families arrive. The direct refresh() afterwards sets
        // the first state, which is the spinner while they are still awaited.
        model_.open([this] { refresh(); });
        refresh();
        showSample();
        // Focus is taken when the view is mapped, so that the user can type a search at once.
        signal_map().connect([this] { search_.grab_focus(); });
        // The checking pauses as soon as the layer goes, however it was closed.
        signal_unmap().connect([this] { model_.close(); });
    }
    ~FontPickerView() override {
        // The life token ends first, so a callback that still arrives finds its watch dead before
        // the members go. close() may already have run on unmap; its second call does nothing.
        life_.end();
        progress_.cancel();
        model_.close();
    }
    // The header's warming hint; updated with the index's progress.
    Gtk::Widget* hint() {
        // Call this once: the revealer holds a single child, and each call would add another row.
        // The returned widget is a member of the view although it is packed into the dialog's
        // header, so it must not be deleted by the caller.
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        hintSpinner_.start();
        row->pack_start(hintSpinner_, false, false);
        auto* text = Gtk::manage(new Gtk::Label(tr("font_warming")));
        text->get_style_context()->add_class("talvo-slider-label");
        row->pack_start(*text, false, false);
        hint_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_CROSSFADE);
        hint_.set_transition_duration(250);
        hint_.set_name("font-warming");
        hint_.add(*row);
        updateHint();
        return &hint_;
    }

private:
    void refresh() {
        // Filtering comes first, because shows() and the row count used by relayout() both depend
        // on the filtered list.
        model_.refilter(search_.get_text());
        switch (model_.shows()) {
            case FontListShows::loading: stack_.set_visible_child("loading"); break;
            case FontListShows::noneFound: stack_.set_visible_child("none"); break;
            case FontListShows::noMatch: stack_.set_visible_child("nomatch"); break;
            case FontListShows::list: stack_.set_visible_child("list"); break;
        }
        list_.relayout();
        updateHint();
    }
    void showSample() {
        const auto& focus = model_.focus();
        caption_.set_text(focus.empty() ? tr("font_default") : focus);
        // sampleFace() checks the focused family on the spot, so the sample need not wait for the
        // background checking.
        applyFace(sample_, model_.sampleFace(), 17);
    }
    void updateHint() { hint_.set_reveal_child(fonts_.warming()); }

    FontCatalog& fonts_;
    FontPickerModel model_;
    support::Modal<std::string> modal_;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    // Declared after model_ and adjustment_ because its constructor takes both, and members are
    // initialised in the order of declaration.
    FontList list_;
    Gtk::Entry search_;
    Gtk::Stack stack_;
    Gtk::Spinner spinner_, hintSpinner_;
    Gtk::Label noneFound_, noMatch_, caption_, sample_;
    Gtk::Box listBox_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Scrollbar scrollbar_{Glib::RefPtr<Gtk::Adjustment>(), Gtk::ORIENTATION_VERTICAL};
    Gtk::Revealer hint_;
    pyrane::core::Subscription progress_;
    support::LifeToken life_;
};

}  // namespace

// An installed scope wins over the system catalogue. The latter is created on first use and never
// deleted, so references to it stay valid until the process ends.
FontCatalog& fontCatalog() {
    if (auto* installed = installedCatalog()) return *installed;
    static auto* system = new SystemFontCatalog(platform::SystemFonts::instance());
    return *system;
}

// The earlier catalogue is remembered before the new one is installed, so scopes can nest. They
// must end in reverse order, or a destructor would put back a pointer to a catalogue already gone.
ScopedFontCatalog::ScopedFontCatalog(platform::SystemFonts& fonts)
    : previous_(installedCatalog()), own_(std::make_unique<SystemFontCatalog>(fonts)) {
    installedCatalog() = own_.get();
}
// The pointer is restored before own_ is destroyed, as members go after the destructor's body.
ScopedFontCatalog::~ScopedFontCatalog() { installedCatalog() = previous_; }

Task<std::optional<std::string>> FontPickerDialog::show(support::EditorContext& context, std::string current) {
    auto& fonts = fontCatalog();
    // The modal handle is copied into the view, which answers with a family, and into the cancel
    // button, which ends the dialog without one.
    return context.modals.show<std::string>([&](support::Modal<std::string> modal) {
        auto* view = Gtk::manage(new FontPickerView(fonts, current, modal));
        auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* symbol = Gtk::manage(new Gtk::Label("T"));
        header->pack_start(*symbol, false, false);
        auto* title = Gtk::manage(new Gtk::Label());
        title->set_text(tr("font_picker_title"));
        title->get_style_context()->add_class("talvo-dialog-title");
        title->set_ellipsize(Pango::ELLIPSIZE_END);
        title->set_xalign(0);
        title->set_hexpand(true);
        // With a natural width of one character, a long title does not widen the dialog; it
        // expands into the free space and is cut with an ellipsis.
        title->set_max_width_chars(1);
        header->pack_start(*title, true, true);
        header->pack_end(*view->hint(), false, false);
        auto* cancel = Gtk::manage(new Gtk::Button(tr("export_cancel")));
        cancel->set_name("font-cancel");
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        EditorDialog frame;
        frame.titleView = header;
        frame.content = dialogWidth(DialogWidth{420, 560.0 - 140}, view);
        frame.actions = {cancel};
        return frame.build();
    });
}

namespace detail {

// setFamily() comes last because it reads fallback_ and size_. The width of one character keeps a
// long family name from widening the form.
FamilyLabel::FamilyLabel(std::string family, std::string fallback, double size)
    : fallback_(std::move(fallback)), size_(size) {
    set_ellipsize(Pango::ELLIPSIZE_END);
    set_single_line_mode(true);
    set_xalign(0);
    set_max_width_chars(1);
    set_hexpand(true);
    setFamily(std::move(family));
}

void FamilyLabel::setFamily(std::string family) {
    set_text(family.empty() ? fallback_ : family);  // names come from font files: plain text only
    // The face is looked up by the family itself, which is empty when the fallback text shows.
    applyFace(*this, fontCatalog().nameFaceFor(family), size_);
}

}  // namespace detail

// family_ is built from the member value_ and not from the parameter, which has been moved from by
// then; value_ is declared before it.
FontPickerField::FontPickerField(support::EditorContext& context, const std::string& label, std::string value,
                                 std::function<void(std::string)> changed)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), context_(context), value_(std::move(value)),
      changed_(std::move(changed)), family_(value_, tr("font_default"), 13) {
    label_.set_text(label);
    label_.set_xalign(0);
    label_.set_size_request(70, -1);
    label_.get_style_context()->add_class("talvo-slider-label");
    pack_start(label_, false, false);
    auto* inside = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    inside->pack_start(family_, true, true);
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    inside->pack_end(*arrow, false, false);
    box_.add(*inside);
    box_.set_name("font-field");
    box_.set_size_request(-1, 34);
    box_.set_hexpand(true);
    box_.signal_clicked().connect([this] {
        auto picking = FontPickerDialog::show(context_, value_);
        picking.onComplete([this, picking, watch = life_.watch()] {
            // A cancelled picker gives no result and changes nothing. An empty string is a result:
            // it means that the default face was chosen.
            if (!watch || picking.failed() || !picking.result()) return;
            // value_ is left as it is here; the callback's owner calls setValue() to make the
            // field show the new family.
            if (changed_) changed_(*picking.result());
        });
    });
    pack_start(box_, true, true);
}

void FontPickerField::setValue(std::string value) {
    // The stored value is also the family marked as current when the picker opens next.
    value_ = std::move(value);
    family_.setFamily(value_);
}

}  // namespace talvo::ui::editor
