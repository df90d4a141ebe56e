#include "ui/widget/editor/dialogs/editor_dialog.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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
                        // A body's scroll bar stands beside it; the light theme's trough would
                        // be a pale strip on the dark surfaces, so only the slider shows.
                        ".talvo-body-scroll > scrollbar { background-color: transparent; border-color: transparent; }\n"
                        ".talvo-dialog-title { font-size: 15px; color: " + theme::css(theme::lightGrey) + "; }\n"
                        ".talvo-slider-label { font-size: 11px; color: " + theme::css(theme::grey) + "; }\n"
                        ".talvo-slider-value { font-size: 11px; color: " + theme::css(theme::lightGrey) + "; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace

void scrollBesideBody(Gtk::ScrolledWindow& scroll) {
    installStyle();
    scroll.get_style_context()->add_class("talvo-body-scroll");
    scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // An overlaid bar would lie over the body's right edge, where its rows show their values.
    scroll.set_overlay_scrolling(false);
}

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

// The size of the window a widget is in; a large stand-in while it is in none.
std::pair<int, int> windowSizeOf(const Gtk::Widget& widget) {
    auto* top = const_cast<Gtk::Widget&>(widget).get_toplevel();
    if (!top || !top->get_is_toplevel()) return {4000 + 128, 4000 + 208};
    return {top->get_allocated_width(), top->get_allocated_height()};
}

// Asks a widget whose size follows its window for a new layout when the window's size changes.
class WindowFollower {
public:
    explicit WindowFollower(Gtk::Widget& widget) : widget_(widget) {
        hierarchy_ = widget.signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow(); });
    }
    ~WindowFollower() {
        hierarchy_.disconnect();
        windowSized_.disconnect();
        relayout_.disconnect();
    }
    WindowFollower(const WindowFollower&) = delete;
    WindowFollower& operator=(const WindowFollower&) = delete;

private:
    void follow() {
        windowSized_.disconnect();
        auto* top = widget_.get_toplevel();
        if (!top || !top->get_is_toplevel()) return;
        windowSized_ = top->signal_size_allocate().connect([this](Gtk::Allocation&) {
            const auto now = windowSizeOf(widget_);
            if (now == last_) return;
            last_ = now;
            if (relayout_.connected()) return;
            // Not from inside the window's own allocation: on the next turn of the loop.
            relayout_ = Glib::signal_idle().connect([this] {
                widget_.queue_resize();
                return false;
            });
        });
    }

    Gtk::Widget& widget_;
    sigc::connection hierarchy_;
    sigc::connection windowSized_;
    sigc::connection relayout_;
    std::pair<int, int> last_{-1, -1};
};

// A child held at the size the window allows; asks for a new layout when the window's size
// changes what that is.
class WindowLimitedBin : public Gtk::Bin {
public:
    explicit WindowLimitedBin(DialogWidth size) : size_(size) {}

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
    int width() const { return int(std::lround(size_.widthIn(windowSizeOf(*this).first))); }
    std::optional<int> height() const {
        if (auto h = size_.heightIn(windowSizeOf(*this).second)) return int(std::lround(*h));
        return std::nullopt;
    }

    DialogWidth size_;
    WindowFollower follower_{*this};
};

// The dialog's card: never taller than the window leaves room for, with a margin above and below,
// so that what scrolls inside it (its body) gives up height instead of the card growing to the
// window's edges and beyond.
class DialogCard : public Gtk::Box {
public:
    static constexpr int kWindowMargin = 48;

    DialogCard() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {}

protected:
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        Gtk::Box::get_preferred_height_vfunc(minimum, natural);
        limit(minimum, natural);
    }
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
        Gtk::Box::get_preferred_height_for_width_vfunc(width, minimum, natural);
        limit(minimum, natural);
    }

private:
    // Only the natural height gives way: below its minimum the content would be cut, not scrolled.
    void limit(int minimum, int& natural) const {
        const int room = std::max(120, windowSizeOf(*this).second - 2 * kWindowMargin);
        natural = std::max(minimum, std::min(natural, room));
    }

    WindowFollower follower_{*this};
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

// The action row: the buttons in one line at the right when they fit the width the content gives
// the dialog, else wrapped onto more lines, the last buttons (the emphasised one among them) on the
// bottom line. With content to follow, the row never widens the dialog beyond it; without, it
// asks for its one line, as far as the window's room for a dialog allows.
class ActionRow : public Gtk::Container {
public:
    static constexpr int kSpacing = 8;

    explicit ActionRow(Gtk::Widget* content) : content_(content) {
        set_has_window(false);
        set_redraw_on_allocate(false);
        // The row's width comes from its sibling, whose changes the toolkit does not pass on to it.
        if (content_) content_->signal_size_allocate().connect(sigc::mem_fun(*this, &ActionRow::contentPlaced));
    }
    ~ActionRow() override {
        remeasure_.disconnect();
        while (!children_.empty()) {
            auto* child = children_.back();
            children_.pop_back();
            child->unparent();
        }
    }

protected:
    void on_add(Gtk::Widget* child) override {
        children_.push_back(child);
        child->set_parent(*this);
    }
    void on_remove(Gtk::Widget* child) override {
        auto it = std::find(children_.begin(), children_.end(), child);
        if (it == children_.end()) return;
        const bool visible = child->get_visible();
        children_.erase(it);
        child->unparent();
        if (visible) queue_resize();
    }
    void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
        const auto children = children_;
        for (auto* child : children) callback(child->gobj(), data);
    }
    GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        minimum = natural = 0;
        int count = 0;
        for (const auto* child : shown()) {
            int cmin = 0, cnat = 0;
            child->get_preferred_width(cmin, cnat);
            minimum = std::max(minimum, cmin);
            natural += cnat + (count++ ? kSpacing : 0);
        }
        contentWidth_ = contentNatural();
        if (contentWidth_) natural = std::min(natural, std::max(*contentWidth_, minimum));
        else natural = std::min(natural, int(DialogWidth{4000}.widthIn(windowSizeOf(*this).first)));
        natural = std::max(natural, minimum);
    }
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
        natural = 0;
        for (const auto& line : lines(width)) natural += (natural ? kSpacing : 0) + line.height;
        minimum = natural;
    }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        int wmin = 0, wnat = 0;
        get_preferred_width_vfunc(wmin, wnat);
        get_preferred_height_for_width_vfunc(wnat, minimum, natural);
    }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_width_vfunc(minimum, natural);
    }
    void on_size_allocate(Gtk::Allocation& allocation) override {
        set_allocation(allocation);
        int y = allocation.get_y();
        const auto children = shown();
        for (const auto& line : lines(allocation.get_width())) {
            int x = allocation.get_x() + allocation.get_width() - line.width;
            for (std::size_t i = line.first; i < line.last; ++i) {
                auto* child = children[i];
                Gtk::Allocation at(x, y, widthOf(*child, allocation.get_width()), line.height);
                child->size_allocate(at);
                x += at.get_width() + kSpacing;
            }
            y += line.height + kSpacing;
        }
    }

private:
    struct Line {
        std::size_t first = 0, last = 0;  // indices into the shown children
        int width = 0, height = 0;
    };

    std::optional<int> contentNatural() const {
        if (!content_ || !content_->get_visible()) return std::nullopt;
        int cmin = 0, cnat = 0;
        content_->get_preferred_width(cmin, cnat);
        return cnat;
    }
    // Measured again once the allocation that found the change is over: a resize queued in the
    // middle of it leaves the frame above with the old height.
    void contentPlaced(Gtk::Allocation&) {
        if (contentNatural() == contentWidth_ || remeasure_.connected()) return;
        remeasure_ = Glib::signal_idle().connect([this] {
            queue_resize();
            return false;
        });
    }

    std::vector<Gtk::Widget*> shown() const {
        std::vector<Gtk::Widget*> out;
        for (auto* child : children_)
            if (child->get_visible()) out.push_back(child);
        return out;
    }
    static int widthOf(const Gtk::Widget& child, int room) {
        int cmin = 0, cnat = 0;
        child.get_preferred_width(cmin, cnat);
        return std::max(cmin, std::min(cnat, room));
    }
    // Lines top to bottom, filled from the last button backwards.
    std::vector<Line> lines(int width) const {
        const auto children = shown();
        std::vector<Line> out;
        std::size_t end = children.size();
        while (end > 0) {
            Line line{end, end, 0, 0};
            while (line.first > 0) {
                const int w = widthOf(*children[line.first - 1], width);
                const int next = line.width + (line.first < end ? kSpacing : 0) + w;
                if (line.first < end && next > width) break;
                line.width = next;
                --line.first;
            }
            for (std::size_t i = line.first; i < line.last; ++i) {
                int hmin = 0, hnat = 0;
                children[i]->get_preferred_height_for_width(widthOf(*children[i], width), hmin, hnat);
                line.height = std::max(line.height, hnat);
            }
            out.insert(out.begin(), line);
            end = line.first;
        }
        return out;
    }

    Gtk::Widget* content_;
    mutable std::optional<int> contentWidth_;  // the content's natural width the row last measured by
    sigc::connection remeasure_;
    std::vector<Gtk::Widget*> children_;
    WindowFollower follower_{*this};
};

}  // namespace

std::unique_ptr<Gtk::Widget> EditorDialog::build() const {
    installStyle();
    auto card = std::make_unique<DialogCard>();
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
    Gtk::Container* row = nullptr;
    if (!actions.empty()) {
        // A text that wraps takes the width its actions need in one row, as does content asked to;
        // other content gives the width.
        auto* text = dynamic_cast<Gtk::Label*>(content);
        const bool rowGivesWidth = actionsInOneRow || (text && text->get_line_wrap());
        row = Gtk::manage(new ActionRow(rowGivesWidth ? nullptr : content));
        row->set_name("dialog-actions");
        row->set_halign(Gtk::ALIGN_END);
        row->set_margin_top(20);
        for (auto* action : actions) row->add(*action);
        if (!scrollable) body->pack_start(*row, false, false);
    }
    if (scrollable) {
        // The card's height limit leaves the body the rest of the window's height.
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scrollBesideBody(*scroll);
        scroll->set_propagate_natural_height(true);
        scroll->set_propagate_natural_width(true);
        scroll->add(*body);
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
