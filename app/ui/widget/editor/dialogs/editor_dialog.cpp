#include "ui/widget/editor/dialogs/editor_dialog.hpp"

#include <gtkmm.h>

#include <cmath>

#include "ui/support/file_picker.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;

namespace {

void installStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    // The texts are light on the dark surface whatever the desktop's theme gives its labels. The
    // toolkit's grey for the hint of an empty field reads at 3.5:1 on the dark fields; the editor's
    // grey reads at 4.9:1, and whatever draws a hint takes it from that named colour.
    css->load_from_data("@define-color placeholder_text_color " + theme::css(theme::grey) + ";\n"
                        ".talvo-dialog { background-color: " + theme::css(theme::dialogSurface) +
                        "; color: " + theme::css(theme::lightGrey) + "; border-radius: 12px; padding: 24px; }\n"
                        ".talvo-dialog.talvo-sheet { border-radius: 12px 12px 0 0; }\n"
                        // The toolkit lightens a hovered flat button, and the alert colour then
                        // reads below 4:1; on the dark surface hover darkens it instead.
                        ".talvo-dialog button.flat:hover { background-image: none; background-color: " +
                        theme::css(theme::panel) + "; }\n"
                        // The toolkit dims a secondary text by fading it, which on the dark
                        // surface reads below 4.5:1; the editor's grey reads at 5.4:1.
                        ".talvo-dialog .dim-label { opacity: 1; color: " + theme::css(theme::grey) + "; }\n"
                        ".talvo-dialog-title { font-size: 15px; color: " + theme::css(theme::lightGrey) + "; }\n"
                        ".talvo-slider-label { font-size: 11px; color: " + theme::css(theme::grey) + "; }\n"
                        ".talvo-slider-value { font-size: 11px; color: " + theme::css(theme::lightGrey) + "; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace

void wheelScrollsBody(Gtk::Widget& slider) {
    slider.signal_scroll_event().connect(
        [&slider](GdkEventScroll* event) {
            for (auto* up = slider.get_parent(); up; up = up->get_parent())
                if (auto* body = dynamic_cast<Gtk::ScrolledWindow*>(up)) {
                    gtk_propagate_event(GTK_WIDGET(body->gobj()), reinterpret_cast<GdkEvent*>(event));
                    break;
                }
            return true;
        },
        false);
}

namespace {

// A child held at the size the window allows; asks for a new layout when the window's size
// changes what that is.
class WindowLimitedBin : public Gtk::Bin {
public:
    explicit WindowLimitedBin(DialogWidth size) : size_(size) {
        signal_hierarchy_changed().connect([this](Gtk::Widget*) { followWindow(); });
    }
    ~WindowLimitedBin() override {
        windowSized_.disconnect();
        relayout_.disconnect();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        if (auto* child = get_child()) {
            int cmin = 0, cnat = 0;
            child->get_preferred_width(cmin, cnat);
        }
        minimum = natural = width();
    }
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
        int cmin = 0, cnat = 0;
        if (auto* child = get_child()) child->get_preferred_height_for_width(width, cmin, cnat);
        if (auto fixed = height()) {
            minimum = natural = *fixed;
        } else {
            minimum = cmin;
            natural = cnat;
        }
    }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        get_preferred_height_for_width_vfunc(width(), minimum, natural);
    }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_width_vfunc(minimum, natural);
    }
    void on_size_allocate(Gtk::Allocation& allocation) override {
        set_allocation(allocation);
        if (auto* child = get_child(); child && child->get_visible()) child->size_allocate(allocation);
    }

private:
    std::pair<int, int> windowSize() const {
        auto* top = const_cast<WindowLimitedBin*>(this)->get_toplevel();
        if (!top || !top->get_is_toplevel()) return {4000 + 128, 4000 + 208};
        return {top->get_allocated_width(), top->get_allocated_height()};
    }
    int width() const { return int(std::lround(size_.widthIn(windowSize().first))); }
    std::optional<int> height() const {
        if (auto h = size_.heightIn(windowSize().second)) return int(std::lround(*h));
        return std::nullopt;
    }
    void followWindow() {
        windowSized_.disconnect();
        auto* top = get_toplevel();
        if (!top || !top->get_is_toplevel()) return;
        windowSized_ = top->signal_size_allocate().connect([this](Gtk::Allocation&) {
            std::pair<int, std::optional<int>> now{width(), height()};
            if (now == last_) return;
            last_ = now;
            if (relayout_.connected()) return;
            // Not from inside the window's own allocation: on the next turn of the loop.
            relayout_ = Glib::signal_idle().connect([this] {
                queue_resize();
                return false;
            });
        });
    }

    DialogWidth size_;
    sigc::connection windowSized_;
    sigc::connection relayout_;
    std::pair<int, std::optional<int>> last_{-1, std::nullopt};
};

class LabelledSliderRow : public Gtk::Box {
public:
    LabelledSliderRow(const std::string& label, std::function<void(double)> onChange, double min, double max,
                      std::optional<int> divisions)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL), onChange_(std::move(onChange)), min_(min), max_(max),
          divisions_(divisions) {
        set_name("labelled-slider");
        row_.set_margin_top(8);
        label_.set_text(label);
        label_.set_name("slider-label");
        label_.get_style_context()->add_class("talvo-slider-label");
        label_.set_xalign(0);
        label_.set_ellipsize(Pango::ELLIPSIZE_END);
        label_.set_single_line_mode(true);
        label_.set_max_width_chars(1);
        label_.set_hexpand(true);
        value_.set_name("slider-value");
        value_.get_style_context()->add_class("talvo-slider-value");
        value_.set_margin_start(8);
        row_.pack_start(label_, true, true);
        row_.pack_start(value_, false, false);
        double span = max > min ? max - min : 1;
        double step = divisions && *divisions > 0 ? span / *divisions : span / 100;
        scale_.set_name("slider");
        scale_.set_adjustment(Gtk::Adjustment::create(min, min, max > min ? max : min + 1, step, step, 0));
        scale_.set_draw_value(false);
        scale_.set_hexpand(true);
        wheelScrollsBody(scale_);
        // The value moves only when the caller hands it back; every new value goes to the caller.
        scale_.signal_change_value().connect(
            [this](Gtk::ScrollType, double v) {
                double next = sliderValue(v, min_, max_, divisions_);
                if (next != shown_ && onChange_) onChange_(next);
                return true;
            },
            false);
        pack_start(row_, false, false);
        pack_start(scale_, false, false);
    }
    void set(double value, const std::string& valueText) {
        shown_ = sliderValue(value, min_, max_, std::nullopt);
        value_.set_text(valueText);
        scale_.set_value(shown_);
    }

private:
    std::function<void(double)> onChange_;
    double min_, max_;
    std::optional<int> divisions_;
    double shown_ = 0;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label label_;
    Gtk::Label value_;
    Gtk::Scale scale_{Gtk::ORIENTATION_HORIZONTAL};
};

}  // namespace

std::unique_ptr<Gtk::Widget> EditorDialog::build() const {
    installStyle();
    auto card = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    card->set_name("editor-dialog");
    card->get_style_context()->add_class("talvo-dialog");
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    if (titleView) {
        titleView->set_margin_bottom(16);
        body->pack_start(*titleView, false, false);
    } else if (title) {
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(*title);  // plain text, never markup
        label->set_name("dialog-title");
        label->get_style_context()->add_class("talvo-dialog-title");
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_single_line_mode(true);
        // The dialog's width comes from its content; the title never widens it.
        label->set_max_width_chars(1);
        label->set_hexpand(true);
        label->set_margin_bottom(16);
        body->pack_start(*label, false, false);
    }
    if (content) body->pack_start(*content, true, true);
    Gtk::Box* row = nullptr;
    if (!actions.empty()) {
        row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        row->set_name("dialog-actions");
        row->set_halign(Gtk::ALIGN_END);
        row->set_margin_top(20);
        for (auto* action : actions) row->pack_start(*action, false, false);
        if (!scrollable) body->pack_start(*row, false, false);
    }
    if (scrollable) {
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroll->set_propagate_natural_height(true);
        scroll->set_propagate_natural_width(true);
        scroll->add(*body);
        card->signal_hierarchy_changed().connect([scroll, row, raw = card.get()](Gtk::Widget*) {
            auto* top = raw->get_toplevel();
            if (!top || !top->get_is_toplevel()) return;
            int rowMin = 0, rowNat = 0;
            if (row) row->get_preferred_height(rowMin, rowNat);
            const int actionsHeight = row ? rowNat + row->get_margin_top() : 0;
            scroll->set_max_content_height(std::max(120, top->get_allocated_height() - 96 - actionsHeight));
        });
        card->pack_start(*scroll, true, true);
        // The actions stay in the frame, in view, while the body scrolls.
        if (row) card->pack_start(*row, false, false);
    } else {
        card->pack_start(*body, true, true);
    }
    return card;
}

Gtk::Widget* dialogWidth(const DialogWidth& size, Gtk::Widget* content) {
    auto* bin = Gtk::manage(new WindowLimitedBin(size));
    bin->set_name("dialog-width");
    if (content) bin->add(*content);
    return bin;
}

Gtk::Widget* labelledSlider(const std::string& label, const std::string& valueText, std::function<void(double)> onChange,
                            double value, double min, double max, std::optional<int> divisions) {
    installStyle();
    auto* row = Gtk::manage(new LabelledSliderRow(label, std::move(onChange), min, max, divisions));
    row->set(value, valueText);
    return row;
}

void setLabelledSlider(Gtk::Widget& slider, double value, const std::string& valueText) {
    if (auto* row = dynamic_cast<LabelledSliderRow*>(&slider)) row->set(value, valueText);
}

}  // namespace talvo::ui::editor
