/*
 * Builds the title editor: a form over one working copy of the title, with a preview whose text
 * can be dragged. Most controls write into the model and then call refresh, which sets the widgets
 * and redraws the preview from the model's values. The object panels need more, since they are
 * torn down and rebuilt when objects change in number or shape, and a change made inside a panel
 * has to wait until its handler has returned. Apply answers the modal with the model's spec;
 * destroying the view closes the model, which late callbacks check.
 */
#include "ui/widget/editor/dialogs/titles/title_editor_dialog.hpp"

#include <gtkmm.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialog_controls.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_paint.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::TitleAlign;
using bloc::editor::timeline::TitleItem;
using bloc::editor::timeline::TitleItemType;
using bloc::editor::timeline::TitleSpec;
using pyrane::core::Task;
using pyrane::platform::tr;
using widget::editor::feature_search::FeatureAnchor;

namespace {

// The palette as a vector, the form in which SwatchRow takes its colours; each row gets its own
// copy.
const std::vector<std::uint32_t> kPalette(kTitlePalette.begin(), kTitlePalette.end());

// 12.6 with " px" gives "13 px"; the text is rounded, not the value in the model.
std::string rounded(double v, const char* unit = "") { return std::to_string(std::lround(v)) + unit; }

// Gives a control its feature search id by wrapping it: pack the returned wrapper, not the child.
Gtk::Widget* anchored(const char* id, Gtk::Widget& child) { return Gtk::manage(new FeatureAnchor(id, child)); }

Gtk::Label* caption(const std::string& text) { return dialogCaption(text); }

// The live preview: the frame at the column's width and 16:9, the text dragged by the pointer.
class TitlePreviewArea : public Gtk::DrawingArea {
public:
    // Holds the model by reference, so the model must be built before this widget and outlive it.
    TitlePreviewArea(TitleEditorModel& model, std::function<void()> moved) : model_(model), moved_(std::move(moved)) {
        set_name("title-preview");
        // Motion is needed for the drag, and a drawing area gets none of these events unless it
        // asks.
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
        set_hexpand(true);
    }

protected:
    // The height follows from the width, so the width of the column sets the size of the frame.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        minimum = 160;
        natural = 472;
    }
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
        // Rounded up so that a fractional height is not cut off. Minimum and natural are equal,
        // which keeps the frame from being squeezed.
        minimum = natural = static_cast<int>(std::ceil(titlePreviewHeight(width)));
    }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        // Asked without a width, it answers for the natural width of 472.
        minimum = natural = static_cast<int>(std::ceil(titlePreviewHeight(472)));
    }
    void on_realize() override {
        // The base class creates the window, and the cursor can be set only once that exists.
        Gtk::DrawingArea::on_realize();
        if (auto w = get_window()) w->set_cursor(Gdk::Cursor::create(get_display(), "move"));
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const auto& v = model_.values();
        // The face is looked up at each drawing, so a font that becomes usable later shows on the
        // next redraw.
        paintTitlePreview(cr, {v, model_.previewText(tr("title_default_text")), fontCatalog().faceFor(v.fontFamily)},
                          get_allocated_width());
        return true;
    }
    bool on_button_press_event(GdkEventButton* e) override {
        if (e->button == 1) drag_.press(e->x, e->y);
        return true;  // the preview keeps the pointer: nothing else may take the drag
    }
    bool on_motion_notify_event(GdkEventMotion* e) override {
        const auto& v = model_.values();
        // The recognizer works out a new offset from the pointer, the present offset and the
        // preview's scale, or returns nothing when there is none to apply. next is a value of its
        // own, so writing X first does not disturb Y.
        if (auto next = drag_.move(e->x, e->y, {v.offsetX, v.offsetY}, titlePreviewScale(get_allocated_width()))) {
            model_.edit().offsetX = next->x;
            model_.edit().offsetY = next->y;
            // Leads to the view's refresh, which moves the two position sliders along with the
            // text.
            if (moved_) moved_();
        }
        return true;
    }
    bool on_button_release_event(GdkEventButton* e) override {
        if (e->button == 1) drag_.release();
        return true;
    }

private:
    TitleEditorModel& model_;
    std::function<void()> moved_;
    // Carries a drag's state from press through motion to release.
    detail::PreviewDragRecognizer drag_;
};

// The whole form and its working model. The constructor builds the fixed controls first, then the
// object panels, and refreshes last, because refresh uses the pointers filled by the earlier steps
// without testing most of them.
class TitleEditorView : public Gtk::Box {
public:
    TitleEditorView(support::EditorContext& context, const TitleSpec& spec, support::Modal<TitleSpec> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), context_(context), model_(spec), modal_(modal),
          preview_(model_, [this] { refresh(); }) {
        set_name("title-editor");
        // A reference to the model's values, used here for the starting state of each control.
        auto& v = model_.values();
        pack_start(preview_, false, false);

        // The text.
        auto* textBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        textBox->pack_start(*caption(tr("title_text")), false, false);
        text_.set_name("title-text");
        text_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        text_.get_buffer()->set_text(v.text);
        // Connected after the starting text is set, so filling the box does not count as an edit.
        // Typing redraws just the preview, as no other control shows the text.
        text_.get_buffer()->signal_changed().connect([this] {
            model_.edit().text = text_.get_buffer()->get_text();
            preview_.queue_draw();
        });
        auto* textScroll = Gtk::manage(new Gtk::ScrolledWindow());
        textScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        textScroll->set_shadow_type(Gtk::SHADOW_IN);
        textScroll->set_min_content_height(26);
        textScroll->set_max_content_height(66);  // one to three visible lines
        textScroll->set_propagate_natural_height(true);
        textScroll->add(text_);
        textBox->pack_start(*textScroll, false, false);
        pack_start(*anchored("title.text", *textBox), false, false);

        // The handler reaches the field through font_, which is assigned after the field's
        // constructor returns, so it must not run during construction.
        font_ = Gtk::manage(new FontPickerField(context, tr("title_font"), v.fontFamily, [this](std::string family) {
            model_.edit().fontFamily = family;
            font_->setValue(family);
            loadFont(family);
            refresh();
        }));
        font_->set_name("title-font");
        pack_start(*anchored("title.font", *font_), false, false);

        // The handler just stores the new size; refresh rewrites the text beside the slider.
        size_ = labelledSlider(tr("title_size"), rounded(v.fontSize, " px"), [this](double x) {
            model_.edit().fontSize = x;
            refresh();
        }, v.fontSize, 10, 200);
        size_->set_name("title-size");
        pack_start(*anchored("title.size", *size_), false, false);
        outline_ = labelledSlider(tr("title_outline"), rounded(v.outline, " px"), [this](double x) {
            model_.edit().outline = x;
            refresh();
        }, v.outline, 0, 12);
        outline_->set_name("title-outline");
        pack_start(*anchored("title.outline", *outline_), false, false);
        auto* position = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        // Offsets have zero in the middle: -960..960 spans 1920 and -540..540 spans 1080, the same
        // lengths the object sliders cover starting from 0.
        posX_ = labelledSlider(tr("title_pos_x"), rounded(v.offsetX), [this](double x) {
            model_.setPositionX(x);
            refresh();
        }, v.offsetX, -960, 960);
        posX_->set_name("title-pos-x");
        posY_ = labelledSlider(tr("title_pos_y"), rounded(v.offsetY), [this](double y) {
            model_.setPositionY(y);
            refresh();
        }, v.offsetY, -540, 540);
        posY_->set_name("title-pos-y");
        position->pack_start(*posX_, false, false);
        position->pack_start(*posY_, false, false);
        pack_start(*anchored("title.position", *position), false, false);

        // Alignment and the three flags, wrapping when the column is narrow.
        auto* toggles = Gtk::manage(new Gtk::FlowBox());
        toggles->set_selection_mode(Gtk::SELECTION_NONE);
        toggles->set_max_children_per_line(4);
        auto* align = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        align->pack_start(*caption(tr("title_align")), false, false);
        const std::pair<TitleAlign, const char*> aligns[] = {
            {TitleAlign::left, "format-justify-left-symbolic"},
            {TitleAlign::center, "format-justify-center-symbolic"},
            {TitleAlign::right, "format-justify-right-symbolic"}};
        for (auto [a, icon] : aligns) {
            auto* b = Gtk::manage(new Gtk::Button());
            b->set_image_from_icon_name(icon);
            // The name is read from a table by the enum's number, so TitleAlign and
            // kTitleAlignNames must keep the same order.
            b->set_name(std::string("title-align-") + std::string(bloc::editor::timeline::kTitleAlignNames[static_cast<std::size_t>(a)]));
            b->signal_clicked().connect([this, a] {
                model_.edit().align = a;
                refresh();
            });
            // Kept so that refresh can highlight the button of the current alignment.
            alignButtons_.emplace_back(a, b);
            align->pack_start(*b, false, false);
        }
        toggles->add(*anchored("title.align", *align));
        // The lambda just flips the value; flag() adds the refresh that updates the highlight and,
        // for shadow and gradient, shows or hides their colour row.
        bold_ = flag("title_bold", "format-text-bold-symbolic", "title-bold", [this] { model_.edit().bold ^= true; });
        shadow_ = flag("title_shadow", "weather-clear-night-symbolic", "title-shadow", [this] { model_.edit().shadow ^= true; });
        gradient_ = flag("title_gradient", "view-continuous-symbolic", "title-gradient",
                         [this] { model_.edit().gradient ^= true; });
        toggles->add(*anchored("title.bold", *bold_));
        toggles->add(*anchored("title.shadow", *shadow_));
        toggles->add(*anchored("title.gradient", *gradient_));
        pack_start(*toggles, false, false);

        // Colours; the shadow and gradient rows show only while their flag is on, and keep their colour.
        auto* colorRow = swatchRow("title_color", "title-color", color_, [this](std::uint32_t c) { model_.edit().color = c; });
        pack_start(*anchored("title.color", *colorRow), false, false);
        pack_start(*swatchRow("title_outline_color", "title-outline-color", outlineColor_,
                              [this](std::uint32_t c) { model_.edit().outlineColor = c; }),
                   false, false);
        shadowRow_ = swatchRow("title_shadow_color", "title-shadow-color", shadowColor_,
                               [this](std::uint32_t c) { model_.edit().shadowColor = c; });
        pack_start(*shadowRow_, false, false);
        gradientRow_ = swatchRow("title_gradient_color", "title-gradient-color", gradientColor_,
                                 [this](std::uint32_t c) { model_.edit().gradientColor = c; });
        pack_start(*gradientRow_, false, false);

        pack_start(*anchored("title.objects", *objectsSection()), false, false);
        // The rows' children are shown here, once: show_all does nothing on a widget marked to
        // show none, so later only the row itself is switched.
        for (auto* row : {shadowRow_, gradientRow_}) {
            row->show_all();
            row->set_no_show_all(true);
        }
        // Comes before refresh, which also sets the sliders and swatches created here.
        rebuildItems();
        refresh();
        loadFont(v.fontFamily);
        // Starts the one scan of the installed fonts when it has not run yet.
        auto scan = fontCatalog().families();
        // The callback holds a copy of the task, so a handle to it stays until the scan ends.
        scan.onComplete([scan] { (void)scan.failed(); });
        // The text box can take the focus once the form is on screen, not while it is being built;
        // typing can then start at once.
        signal_map().connect([this] { text_.grab_focus(); });
    }
    // Pending callbacks, such as the file chooser's and the idle rebuild, hold a watch from the
    // model and return when it tests false. Without that they would touch a deleted view.
    ~TitleEditorView() override { model_.close(); }

    // This answer is what the task returned by show delivers to its caller.
    void apply() { modal_.answer(model_.spec()); }

private:
    // Makes a plain button, not a toggle button: its pressed look comes from highlight() in
    // refresh, so the state is kept in the model alone.
    Gtk::Button* flag(const char* key, const char* icon, const char* name, std::function<void()> flip) {
        auto* b = Gtk::manage(new Gtk::Button(tr(key)));
        b->set_image_from_icon_name(icon);
        b->set_always_show_image(true);
        b->set_name(name);
        b->signal_clicked().connect([this, flip = std::move(flip)] {
            // The flip comes first, so that refresh already sees the new value.
            flip();
            refresh();
        });
        return b;
    }
    // Returns the labelled row for packing and hands the swatch widget back through row, which the
    // caller keeps for setting the selection later.
    Gtk::Widget* swatchRow(const char* key, const char* name, SwatchRow*& row, std::function<void(std::uint32_t)> set) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* label = caption(tr(key));
        // The common minimum of 110 px lines up the swatches of rows stacked on each other, as
        // long as the labels fit.
        label->set_size_request(110, -1);
        box->pack_start(*label, false, false);
        row = Gtk::manage(new SwatchRow(kPalette, [this, set = std::move(set)](std::uint32_t c) {
            set(c);
            // Runs after the colour is stored; this is what moves the selection mark, as the
            // swatch row does not do it by itself.
            refresh();
        }));
        row->set_name(name);
        box->pack_start(*row, false, false);
        return box;
    }
    // Sets the class to match the flag whatever it was before, so refresh can call it each time.
    static void highlight(Gtk::Widget& w, bool on) {
        if (on) w.get_style_context()->add_class("suggested-action");
        else w.get_style_context()->remove_class("suggested-action");
    }

    // Built once per form. The panels go into items_, which rebuildItems can empty and refill
    // without touching the header.
    Gtk::Widget* objectsSection() {
        auto* section = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        header->pack_start(*caption(tr("title_objects")), true, true);
        // Lets the buttons scroll sideways when the column is too narrow for them.
        auto* strip = Gtk::manage(new Gtk::ScrolledWindow());
        strip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
        strip->set_propagate_natural_width(true);
        auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        buttons->set_halign(Gtk::ALIGN_END);
        // Used just within this function, so capturing buttons by reference is enough; act is
        // moved into the signal, which keeps it.
        auto add = [&](const char* key, const char* icon, const char* name, std::function<void()> act) {
            auto* b = Gtk::manage(new Gtk::Button(tr(key)));
            b->set_image_from_icon_name(icon);
            b->set_always_show_image(true);
            b->set_name(name);
            b->signal_clicked().connect(std::move(act));
            buttons->pack_start(*b, false, false);
        };
        // This button sits in the header, not in a panel that the rebuild deletes, so the rebuild
        // can run at once.
        add("title_add_rect", "checkbox-symbolic", "title-add-rect", [this] {
            model_.addRect();
            itemsChanged();
        });
        add("title_add_ellipse", "radio-symbolic", "title-add-ellipse", [this] {
            model_.addEllipse();
            itemsChanged();
        });
        add("title_add_image", "image-x-generic-symbolic", "title-add-image", [this] { pickImage(); });
        strip->add(*buttons);
        header->pack_end(*strip, false, false);
        section->pack_start(*header, false, false);
        // The engine's title draws the text alone: say so where the gradient and objects are made.
        auto* note = caption(tr("title_preview_only"));
        note->set_name("title-preview-only");
        note->set_line_wrap(true);
        note->set_max_width_chars(60);
        section->pack_start(*note, false, false);
        items_.set_name("title-items");
        section->pack_start(items_, false, false);
        return section;
    }

    void pickImage() {
        support::OpenFileRequest request;
        request.title = tr("title_add_image");
        // Both cases: the desktop's chooser matches patterns with case.
        for (const auto& e : titleImageExtensions()) {
            request.filter.extensions.push_back(e);
            std::string upper = e;
            // toupper needs a value in the range of unsigned char; passing a negative char would
            // be undefined. "png" becomes "PNG".
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            request.filter.extensions.push_back(upper);
        }
        auto picking = context_.files.openFile(std::move(request));
        // The chooser can still be open when the dialog closes, so the watch is taken now and
        // tested in the callback before a member is used.
        picking.onComplete([this, picking, watch = model_.watch()] {
            // The order counts: failed() is asked before result(), and the result must hold a path
            // before that is read. An empty path adds nothing.
            if (!watch || picking.failed() || !picking.result() || picking.result()->empty()) return;
            model_.addImage(*picking.result());
            itemsChanged();
        });
    }

    // The rebuild comes first, because new panels have no colour selected until refresh sets it.
    void itemsChanged() {
        rebuildItems();
        refresh();
    }

    // From a control inside a panel: the panels are rebuilt after its handler has returned.
    void itemsChangedSoon() {
        // The old panels stay until the idle call runs, so this refresh can meet indexes past the
        // end of a shortened list.
        refresh();
        // Rebuilding right here would delete the control whose signal is still being handled. The
        // watch covers a dialog closed before the main loop gets to this call.
        Glib::signal_idle().connect_once([this, watch = model_.watch()] {
            if (watch) itemsChanged();
        });
    }

    // One panel per object, on index i; rebuilt when objects come, go or change shape.
    void rebuildItems() {
        // The panels are made with plain new, so they are deleted by hand, and their managed
        // children go with them. get_children returns a list of its own, so removing inside the
        // loop does not disturb it.
        for (auto* child : items_.get_children()) items_.remove(*child), delete child;
        // Both lists point into the panels just deleted and must be emptied before refresh reads
        // them again.
        itemSliders_.clear();
        itemFills_.clear();
        const auto& items = model_.values().items;
        for (std::size_t i = 0; i < items.size(); ++i) items_.pack_start(*itemPanel(i, items[i]), false, false);
        // New widgets start hidden, and the form may already be on screen.
        items_.show_all();
    }

    // The index is fixed in the handlers when the panel is built, which is why a change in the
    // number of objects calls for a rebuild: once object 0 is removed, the former object 1 needs
    // handlers with index 0. The panel is not managed, so the caller has to delete it.
    Gtk::Widget* itemPanel(std::size_t i, const TitleItem& item) {
        auto* panel = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6);
        panel->set_name("title-item-" + std::to_string(i));
        auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        auto* symbol = Gtk::manage(new Gtk::Image());
        // A type other than image or ellipse gets the rectangle's icon.
        symbol->set_from_icon_name(item.type == TitleItemType::image     ? "image-x-generic-symbolic"
                                   : item.type == TitleItemType::ellipse ? "radio-symbolic"
                                                                         : "checkbox-symbolic",
                                   Gtk::ICON_SIZE_BUTTON);
        header->pack_start(*symbol, false, false);
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(titleItemLabel(item));
        label->set_name("title-item-label");
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
        label->set_hexpand(true);
        header->pack_start(*label, true, true);
        auto* layer = Gtk::manage(new Gtk::Button());
        layer->set_name("title-item-layer");
        // A negative z gets the bottom icon, zero and above the top one. The icon is chosen just
        // here, so flipping the layer needs a rebuild.
        layer->set_image_from_icon_name(item.z < 0 ? "go-bottom-symbolic" : "go-top-symbolic");
        layer->set_tooltip_text(tr("title_z_order"));
        layer->signal_clicked().connect([this, i] {
            model_.flipLayer(i);
            itemsChangedSoon();
        });
        header->pack_start(*layer, false, false);
        auto* remove = Gtk::manage(new Gtk::Button());
        remove->set_name("title-item-delete");
        remove->set_image_from_icon_name("user-trash-symbolic");
        remove->signal_clicked().connect([this, i] {
            model_.removeItem(i);
            itemsChangedSoon();
        });
        header->pack_start(*remove, false, false);
        panel->pack_start(*header, false, false);

        // Describes one slider of the grid; change wraps a new value in a change set that names a
        // single field.
        struct Axis {
            const char* label;
            double value, min, max;
            std::function<bloc::editor::timeline::TitleItemChanges(double)> change;
        };
        // Positions go down to 0 but sizes stop at 20, so these sliders cannot shrink an object to
        // nothing.
        const Axis axes[] = {
            {"X", item.x, 0, 1920, [](double v) { return bloc::editor::timeline::TitleItemChanges{.x = v}; }},
            {"Y", item.y, 0, 1080, [](double v) { return bloc::editor::timeline::TitleItemChanges{.y = v}; }},
            {"W", item.w, 20, 1920, [](double v) { return bloc::editor::timeline::TitleItemChanges{.w = v}; }},
            {"H", item.h, 20, 1080, [](double v) { return bloc::editor::timeline::TitleItemChanges{.h = v}; }},
        };
        auto* grid = Gtk::manage(new Gtk::Grid());
        grid->set_column_spacing(12);
        grid->set_column_homogeneous(true);
        int at = 0;
        for (const auto& axis : axes) {
            // change is copied into the handler, since axes is gone by the time the slider is
            // used.
            auto* s = labelledSlider(axis.label, rounded(axis.value), [this, i, change = axis.change](double v) {
                model_.updateItem(i, change(v));
                // A refresh and not a rebuild, so that the slider survives its own drag.
                refresh();
            }, axis.value, axis.min, axis.max);
            s->set_name(std::string("title-item-") + axis.label);
            // Counts 0 to 3 put X and Y on the first row and W and H on the second: 3 gives column
            // 1, row 1.
            grid->attach(*s, at % 2, at / 2);
            ++at;
            // refresh picks the field by the first letter of the label, so the labels must go on
            // starting with X, Y, W and H.
            itemSliders_.push_back({i, s, axis.label[0]});
        }
        panel->pack_start(*grid, false, false);
        // Images get neither a fill nor a gradient, and so no entry in itemFills_.
        if (item.type != TitleItemType::image) {
            SwatchRow* fill = nullptr;
            panel->pack_start(*swatchRow("title_fill", "title-item-fill", fill,
                                         [this, i](std::uint32_t c) { model_.updateItem(i, {.color = c}); }),
                              false, false);
            auto* check = Gtk::manage(new Gtk::CheckButton(tr("title_gradient")));
            check->set_name("title-item-gradient");
            // Set before the handler is connected, so building a panel does not write to the
            // model.
            check->set_active(item.gradient);
            check->signal_toggled().connect([this, i, check] {
                model_.updateItem(i, {.gradient = check->get_active()});
                // The second colour row exists only while the gradient is on, so the panel has to
                // be built anew; the check box is inside it, hence the delay.
                itemsChangedSoon();
            });
            panel->pack_start(*check, false, false);
            // Stays null without a gradient, which refresh tests for.
            SwatchRow* bottom = nullptr;
            if (item.gradient)
                panel->pack_start(*swatchRow("title_gradient_color", "title-item-gradient-color", bottom,
                                             [this, i](std::uint32_t c) { model_.updateItem(i, {.gradientColor = c}); }),
                                  false, false);
            itemFills_.push_back({i, fill, bottom});
        }
        panel->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
        return panel;
    }

    void loadFont(const std::string& family) {
        // refresh is handed over as the callback, so a face that loads later can still reach the
        // preview.
        model_.loadFont(fontCatalog(), family, [this] { refresh(); });
    }

    // The form follows the working values: slider handles (clamped), value texts, highlights,
    // selected swatches and the rows that show only while their flag is on.
    void refresh() {
        const auto& v = model_.values();
        preview_.queue_draw();
        setLabelledSlider(*size_, v.fontSize, rounded(v.fontSize, " px"));
        setLabelledSlider(*outline_, v.outline, rounded(v.outline, " px"));
        setLabelledSlider(*posX_, v.offsetX, rounded(v.offsetX));
        setLabelledSlider(*posY_, v.offsetY, rounded(v.offsetY));
        // Highlights the one matching button and clears the others, as highlight also removes the
        // class.
        for (auto [a, b] : alignButtons_) highlight(*b, v.align == a);
        highlight(*bold_, v.bold);
        highlight(*shadow_, v.shadow);
        highlight(*gradient_, v.gradient);
        // The text box is aligned like the title itself; a value other than left or right is
        // centred.
        text_.set_justification(v.align == TitleAlign::left    ? Gtk::JUSTIFY_LEFT
                                : v.align == TitleAlign::right ? Gtk::JUSTIFY_RIGHT
                                                               : Gtk::JUSTIFY_CENTER);
        color_->setSelected(v.color);
        outlineColor_->setSelected(v.outlineColor);
        shadowColor_->setSelected(v.shadowColor);
        gradientColor_->setSelected(v.gradientColor);
        shadowRow_->set_visible(v.shadow);
        gradientRow_->set_visible(v.gradient);
        for (auto& s : itemSliders_) {
            // With three objects, removing one leaves two, and the old slider with index 2 is
            // passed over until the idle rebuild.
            if (s.index >= v.items.size()) continue;
            const auto& item = v.items[s.index];
            // A letter other than X, Y or W is read as the height.
            const double value = s.axis == 'X' ? item.x : s.axis == 'Y' ? item.y : s.axis == 'W' ? item.w : item.h;
            setLabelledSlider(*s.slider, value, rounded(value));
        }
        for (auto& f : itemFills_) {
            if (f.index >= v.items.size()) continue;
            if (f.fill) f.fill->setSelected(v.items[f.index].color);
            if (f.gradient) f.gradient->setSelected(v.items[f.index].gradientColor);
        }
    }

    // Ties a slider to its object by index, so that refresh can test it against the size of the
    // list.
    struct ItemSlider {
        std::size_t index;
        Gtk::Widget* slider;
        char axis;
    };
    // The swatch rows of one object's panel, tied to it by index in the same way.
    struct ItemFill {
        std::size_t index;
        SwatchRow* fill;
        // Null when the panel was built with the object's gradient off.
        SwatchRow* gradient;
    };

    support::EditorContext& context_;
    // Must stay declared before preview_, which takes a reference to it; members are built in this
    // order and destroyed in reverse.
    TitleEditorModel model_;
    support::Modal<TitleSpec> modal_;
    TitlePreviewArea preview_;
    Gtk::TextView text_;
    FontPickerField* font_ = nullptr;
    Gtk::Widget *size_ = nullptr, *outline_ = nullptr, *posX_ = nullptr, *posY_ = nullptr;
    std::vector<std::pair<TitleAlign, Gtk::Button*>> alignButtons_;
    Gtk::Button *bold_ = nullptr, *shadow_ = nullptr, *gradient_ = nullptr;
    SwatchRow *color_ = nullptr, *outlineColor_ = nullptr, *shadowColor_ = nullptr, *gradientColor_ = nullptr;
    Gtk::Widget *shadowRow_ = nullptr, *gradientRow_ = nullptr;
    // Must hold the object panels and nothing else, as rebuildItems deletes each child it finds.
    Gtk::Box items_{Gtk::ORIENTATION_VERTICAL, 10};
    std::vector<ItemSlider> itemSliders_;
    std::vector<ItemFill> itemFills_;
};

}  // namespace

// Not a coroutine: it returns the modal's own task, whose optional holds the spec given by
// apply().
Task<std::optional<TitleSpec>> TitleEditorDialog::show(support::EditorContext& context, TitleSpec spec) {
    support::ModalOptions options;
    options.dismissible = false;  // a press beside it never loses the typed text; cancel or Escape does
    return context.modals.show<TitleSpec>([&](support::Modal<TitleSpec> modal) {
        // Managed, so the widget tree owns the view; the apply handler keeps a bare pointer to it.
        auto* view = Gtk::manage(new TitleEditorView(context, spec, modal));
        auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* symbol = Gtk::manage(new Gtk::Image());
        symbol->set_from_icon_name("insert-text-symbolic", Gtk::ICON_SIZE_BUTTON);
        header->pack_start(*symbol, false, false);
        auto* title = Gtk::manage(new Gtk::Label());
        title->set_text(tr("title_editor"));
        title->get_style_context()->add_class("talvo-dialog-title");
        title->set_xalign(0);
        header->pack_start(*title, true, true);
        auto* cancel = Gtk::manage(new Gtk::Button(tr("export_cancel")));
        cancel->set_name("title-cancel");
        // Leaves without asking the model for its spec, so the edits are dropped.
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* apply = Gtk::manage(new Gtk::Button(tr("title_apply")));
        apply->set_name("title-apply");
        apply->get_style_context()->add_class("suggested-action");
        apply->signal_clicked().connect([view] { view->apply(); });
        // The form scrolls below the header and above the actions.
        auto* column = Gtk::manage(new Gtk::ScrolledWindow());
        scrollBesideBody(*column);
        column->set_vexpand(true);
        column->add(*view);
        EditorDialog frame;
        // The header goes in as a widget and not as plain title text, since it carries an icon.
        frame.titleView = header;
        // 660.0 - 140 comes to 520, the same as the first number.
        frame.content = dialogWidth(DialogWidth{520, 660.0 - 140}, column);
        frame.actions = {cancel, apply};
        return frame.build();
    }, options);
}

}  // namespace talvo::ui::editor
