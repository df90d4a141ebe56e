/*
 * Shows the editor's discard question and recent-projects dialog, and connects the project
 * actions, which know nothing of GTK, to the editor's services. A menu command given a context
 * passes through menuPorts, which packs those services into ports, and then calls the overload of
 * the same name that takes the ports. That overload calls back through the ports to ask, to list
 * recent projects, to show a message or to wait for a frame. A weak liveness pointer travels with
 * the ports, so work that finishes late can tell that its view has gone. The context is held by
 * reference and has to outlive the actions started on it.
 */
#include "ui/widget/editor/shell/project_actions.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "pyrane/platform/localization.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/widget/dialogs/dialog_text.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/shell/project_actions_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

constexpr int kRecentWidth = 460;
constexpr int kThumbWidth = 56;
constexpr int kThumbHeight = 32;
constexpr double kThumbRadius = 3;
constexpr int kPinSize = 18;
constexpr int kMaxListHeight = 420;
constexpr char32_t kFilmGlyph = 0xF381;

using PixbufPtr = std::shared_ptr<GdkPixbuf>;

// A decoded thumbnail at `width` pixels across; none when the file is not a picture.
PixbufPtr decodeThumb(const std::string& file, int width) {
    // The height of -1 leaves it to follow from the width at the picture's own proportions. No
    // error object is asked for, so a failure shows as a null result.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(file.c_str(), width, -1, TRUE, nullptr);
    if (!pixbuf) return nullptr;
    // The loader hands over one reference; the shared pointer takes it and gives it back when the
    // last copy goes.
    return PixbufPtr(pixbuf, [](GdkPixbuf* p) { g_object_unref(p); });
}

std::string baseName(const std::string& path) {
    // "/home/films/trip.apv" gives "trip.apv"; a path without a slash comes back whole.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The project's picture in a rounded 56 by 32 box, or the film icon without one.
class RecentThumb : public Gtk::DrawingArea {
public:
    RecentThumb() {
        set_name("recent-thumb");
        set_size_request(kThumbWidth, kThumbHeight);
        set_valign(Gtk::ALIGN_CENTER);
    }
    void setPicture(PixbufPtr picture) {
        // Null is a valid picture and brings the film icon back.
        picture_ = std::move(picture);
        queue_draw();
    }
    bool hasPicture() const { return picture_ != nullptr; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        support::roundedRect(cr, 0, 0, kThumbWidth, kThumbHeight, kThumbRadius);
        // Clipping comes before any painting, so the panel colour and the picture both keep the
        // rounded corners.
        cr->clip();
        support::setSource(cr, theme::panel);
        cr->paint();
        if (picture_) {
            // Cover the box, centred, drawn at the pixels it was decoded at.
            const double w = gdk_pixbuf_get_width(picture_.get()), h = gdk_pixbuf_get_height(picture_.get());
            // The larger ratio fills the box and lets the other side overflow. A 112 by 63 picture
            // has ratios 0.5 and about 0.508, so it is drawn about 56.9 by 32 and loses under half
            // a pixel at the left and at the right.
            const double scale = std::max(kThumbWidth / w, kThumbHeight / h);
            // The offset is in box units, so it has to be applied before the scale; it is zero or
            // negative because the scaled picture covers the box.
            cr->translate((kThumbWidth - w * scale) / 2, (kThumbHeight - h * scale) / 2);
            cr->scale(scale, scale);
            gdk_cairo_set_source_pixbuf(cr->cobj(), picture_.get(), 0, 0);
            // The filter belongs to the current source pattern, so it is set after the pixbuf has
            // become the source; set earlier, it would go to the pattern being replaced.
            cairo_pattern_set_filter(cairo_get_source(cr->cobj()), CAIRO_FILTER_GOOD);
            cr->paint();
        } else {
            // The 20 pixel icon is centred in the box: 18 from the left and 6 from the top.
            support::paintIcon(cr, kFilmGlyph, 20, theme::grey, (kThumbWidth - 20) / 2.0, (kThumbHeight - 20) / 2.0);
        }
        return true;
    }

private:
    PixbufPtr picture_;
};

class PinGlyph : public Gtk::DrawingArea {
public:
    explicit PinGlyph(bool pinned) : pinned_(pinned) { set_size_request(kPinSize, kPinSize); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        paintPin(cr, pinned_, kPinSize);
        return true;
    }

private:
    bool pinned_;
};

// The dialog's list: pinned paths first, then the other recent ones; a pin moves its row.
class RecentProjectsView : public Gtk::Box {
public:
    RecentProjectsView(RecentListing listing, support::Modal<std::string> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), listing_(std::move(listing)), modal_(std::move(modal)) {
        set_name("recent-projects");
        scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        // The scroller asks for the height of its rows up to 420 pixels, so a short list makes a
        // short dialog and a longer one scrolls. It does not scroll sideways, which is why the
        // labels in the rows are ellipsized.
        scroller_.set_propagate_natural_height(true);
        scroller_.set_max_content_height(kMaxListHeight);
        scroller_.add(rows_);
        pack_start(scroller_, true, true);
        // The rebuild() below runs before the widget is realized, so its call to decodeAll() does
        // nothing; this handler starts the decoding once there is a screen to take the scale from.
        signal_realize().connect([this] { decodeAll(); });
        rebuild();
    }

private:
    // Makes all rows anew from listing_, both at the start and after a pin changes. Pictures that
    // are already decoded survive in decoded_, so a rebuild costs no second decoding.
    void rebuild() {
        for (auto* child : rows_.get_children()) rows_.remove(*child);
        // These are plain pointers to widgets in the rows just removed, so they must be dropped
        // before a finished decoding can look one up.
        thumbs_.clear();
        const auto paths = project::orderForDisplay(listing_.pinned, listing_.recent);
        if (paths.empty()) {
            auto* empty = dialogs::plainLabel(tr("project_recent_empty"), {.px = 13, .argb = theme::grey});
            empty->set_name("recent-empty");
            rows_.pack_start(*empty, false, false);
        }
        for (const auto& path : paths) rows_.pack_start(*makeRow(path), false, false);
        rows_.show_all();
        decodeAll();
    }

    Gtk::Widget* makeRow(const std::string& path) {
        const bool pinned = std::find(listing_.pinned.begin(), listing_.pinned.end(), path) != listing_.pinned.end();
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        auto* open = Gtk::manage(new Gtk::Button());
        open->set_name("recent-row");
        open->set_relief(Gtk::RELIEF_NONE);
        open->set_hexpand(true);
        auto* inside = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* thumb = Gtk::manage(new RecentThumb());
        thumbs_.emplace(path, thumb);
        // A rebuilt row takes its picture from here. decodeAll() skips paths it has already
        // decoded, so without this the row would fall back to the film icon after a pin is
        // pressed.
        if (auto it = decoded_.find(path); it != decoded_.end()) thumb->setPicture(it->second);
        inside->pack_start(*thumb, false, false);
        auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        texts->set_valign(Gtk::ALIGN_CENTER);
        auto* name = dialogs::plainLabel(support::displayName(baseName(path)), {.px = 13, .argb = theme::lightGrey});
        name->set_name("recent-name");
        name->set_ellipsize(Pango::ELLIPSIZE_END);
        name->set_single_line_mode(true);
        auto* full = dialogs::plainLabel(support::displayName(path), {.px = 11, .argb = theme::grey});
        full->set_name("recent-path");
        full->set_ellipsize(Pango::ELLIPSIZE_END);
        full->set_single_line_mode(true);
        texts->pack_start(*name, false, false);
        texts->pack_start(*full, false, false);
        inside->pack_start(*texts, true, true);
        open->add(*inside);
        // The path is captured by value because the list it comes from is local to rebuild().
        open->signal_clicked().connect([this, path] { modal_.answer(path); });
        row->pack_start(*open, true, true);

        auto* pin = Gtk::manage(new Gtk::Button());
        pin->set_name(pinned ? "recent-unpin" : "recent-pin");
        pin->set_relief(Gtk::RELIEF_NONE);
        pin->set_valign(Gtk::ALIGN_CENTER);
        pin->set_tooltip_text(tr(pinned ? "project_unpin" : "project_pin"));
        pin->add(*Gtk::manage(new PinGlyph(pinned)));
        pin->signal_clicked().connect([this, path] { togglePin(path); });
        row->pack_start(*pin, false, false);
        return row;
    }

    // Lets the store change the pin and shows the list it returns, so the rows follow what the
    // store holds. On an error the rows stay as they are.
    void togglePin(std::string path) {
        auto watch = life_.watch();
        auto toggling = project::RecentProjectsStore::togglePin(std::move(path));
        toggling.onComplete([this, watch, toggling] {
            // The liveness is tested first: the dialog may have closed during the wait, and
            // nothing after this line is valid without the view.
            if (!watch || toggling.error()) return;
            // The pinned paths alone are replaced; the recent ones keep the order they had when
            // the dialog opened.
            listing_.pinned = toggling.result();
            rebuild();
        });
    }

    // Decodes each listed thumbnail once, off the UI thread, at the screen's pixels.
    void decodeAll() {
        if (!get_realized()) return;
        // The width is in device pixels: a scale factor of 2 gives 112 for the 56 pixel box, so
        // the picture stays sharp on a dense screen.
        const int width = static_cast<int>(std::lround(std::max(1, get_scale_factor()) * double(kThumbWidth)));
        for (const auto& [path, file] : listing_.thumbs) {
            if (decoded_.contains(path) || decoding_.contains(path)) continue;
            // Marked before the work starts, so a rebuild in the meantime does not start a second
            // decoding of the same picture.
            decoding_.insert(path);
            auto watch = life_.watch();
            // The worker gets its own copy of the file name and the width and touches no member of
            // the view.
            auto decoding = pyrane::core::runInBackground([file = file, width] { return decodeThumb(file, width); });
            decoding.onComplete([this, watch, decoding, path = path] {
                if (!watch) return;
                decoding_.erase(path);
                PixbufPtr picture = decoding.error() ? nullptr : decoding.result();
                // A failure is stored too, as null, so a broken thumbnail is not tried again at
                // the next rebuild.
                decoded_[path] = picture;
                // The widget is looked up now and not captured at the start, because a rebuild may
                // have replaced it while the picture was being decoded.
                if (auto it = thumbs_.find(path); it != thumbs_.end()) it->second->setPicture(picture);
            });
        }
    }

    RecentListing listing_;
    support::Modal<std::string> modal_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 2};
    // Not owned: the rows own the widgets, and the pointers hold until the next rebuild().
    std::map<std::string, RecentThumb*> thumbs_;
    std::map<std::string, PixbufPtr> decoded_;
    std::set<std::string> decoding_;
    // Declared last and so destroyed first, which ends the liveness before the members that the
    // callbacks use go away.
    support::LifeToken life_;
};

}  // namespace

pyrane::core::Task<bool> confirmDiscard(support::EditorContext& context) {
    auto asking = context.modals.show<bool>([](support::Modal<bool> modal) {
        auto* text = Gtk::manage(new Gtk::Label());
        text->set_text(tr("project_discard_confirm"));
        text->set_xalign(0);
        text->set_line_wrap(true);
        auto* cancel = Gtk::manage(new Gtk::Button(tr("dialog_cancel")));
        cancel->set_name("project-discard-cancel");
        cancel->get_style_context()->add_class("flat");
        cancel->signal_clicked().connect([modal] { modal.answer(false); });
        auto* discard = Gtk::manage(new Gtk::Button(tr("project_discard")));
        discard->set_name("project-discard");
        discard->get_style_context()->add_class("suggested-action");
        discard->signal_clicked().connect([modal] { modal.answer(true); });
        EditorDialog dialog;
        dialog.title = tr("project_discard_title");
        dialog.content = text;
        dialog.actions = {cancel, discard};
        return dialog.build();
    });
    auto answer = co_await asking;
    // Closing the dialog without pressing a button gives no value, which counts as Cancel: the
    // unsaved work is kept.
    co_return answer.value_or(false);
}

Task<std::optional<std::string>> showRecentProjectsDialog(support::EditorContext& context, RecentListing listing) {
    // The listing is captured by reference and moved into the view, so this builder has to run
    // once and before the function returns.
    return context.modals.show<std::string>([&listing](support::Modal<std::string> modal) {
        auto* list = Gtk::manage(new RecentProjectsView(std::move(listing), modal));
        auto* close = Gtk::manage(new Gtk::Button(tr("dialog_close")));
        close->set_name("recent-close");
        close->get_style_context()->add_class("flat");
        close->signal_clicked().connect([modal] { modal.cancel(); });
        EditorDialog dialog;
        dialog.title = tr("project_recent");
        dialog.content = dialogWidth(DialogWidth{kRecentWidth}, list);
        dialog.actions = {close};
        return dialog.build();
    });
}

// The pointers and lambdas refer into the context, so the ports must not be used after it has
// gone; `shown` is what the actions test for that.
ProjectActionPorts projectActionPorts(support::EditorContext& context, std::weak_ptr<bool> shown,
                                      std::function<void(std::function<void()>)> afterNextFrame) {
    ProjectActionPorts ports;
    ports.holders = &context.holders;
    ports.files = &context.files;
    ports.showMessage = [bar = &context.messages](const std::string& text) { bar->show(text); };
    ports.confirmDiscard = [&context] { return confirmDiscard(context); };
    ports.afterNextFrame = std::move(afterNextFrame);
    // The hook is copied as it is now, so one installed later does not reach ports already made.
    // An empty hook stays empty, and a save then skips the thumbnail.
    ports.saveThumbnail = context.hooks.saveThumbnail;
    ports.chooseRecent = [&context](RecentListing listing) { return showRecentProjectsDialog(context, std::move(listing)); };
    ports.shown = std::move(shown);
    return ports;
}

std::weak_ptr<bool> editorLiveness(support::EditorContext& context) {
    // This flag lives until the program exits, so a weak pointer to it does not expire while the
    // editor runs.
    static const auto forever = std::make_shared<bool>(true);
    auto* bar = dynamic_cast<support::RevealerMessageBar*>(&context.messages);
    if (!bar) return forever;
    // Held by the bar's widget, which the shell destroys with its holders.
    GObject* object = G_OBJECT(bar->widget().gobj());
    constexpr const char* key = "talvo-editor-alive";
    // The flag is made at the first call and found again by later ones, so actions started at
    // different times share one liveness.
    auto* held = static_cast<std::shared_ptr<bool>*>(g_object_get_data(object, key));
    if (!held) {
        held = new std::shared_ptr<bool>(std::make_shared<bool>(true));
        // The widget's data holds the sole lasting strong reference. When the widget is finalized,
        // GLib calls this function, the flag is freed and the weak pointers handed out expire.
        g_object_set_data_full(object, key, held, [](gpointer p) { delete static_cast<std::shared_ptr<bool>*>(p); });
    }
    return *held;
}

namespace {

// The frame a load waits for before it ends: about one refresh of the editor's timers.
ProjectActionPorts menuPorts(support::EditorContext& context, const std::optional<std::weak_ptr<bool>>& given) {
    // A liveness that was given is used even if it has already ended; the editor's own stands in
    // when the caller passed none.
    std::weak_ptr<bool> shown = given ? *given : editorLiveness(context);
    return projectActionPorts(context, shown, [&timers = context.timers, shown](std::function<void()> f) {
        timers.postDelayed(std::chrono::milliseconds(16), [shown, f = std::move(f)] {
            // Tested again when the timer fires, as the view can close within those 16
            // milliseconds; the callback is then dropped.
            if (!shown.expired()) f();
        });
    });
}

}  // namespace

// This overload and the three below add the ports and nothing else; the steps are in the overloads
// that take them.
Task<> newProject(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown) {
    return newProject(menuPorts(context, shown));
}
Task<> openRecent(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown) {
    return openRecent(menuPorts(context, shown));
}
Task<> importSrt(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown) {
    return importSrt(menuPorts(context, shown));
}
Task<> exportSrt(support::EditorContext& context, std::optional<std::weak_ptr<bool>> shown) {
    return exportSrt(menuPorts(context, shown));
}

// Has to run before the ports of a save are made, since projectActionPorts copies the hook.
void installProjectThumbHook(support::EditorHooks& hooks) { hooks.saveThumbnail = captureProjectThumb; }

}  // namespace talvo::ui::editor
