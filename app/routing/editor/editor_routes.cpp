#include "routing/editor/editor_routes.hpp"

#include <gtkmm.h>

#include "ui/view/placeholder_page.hpp"

namespace talvo::routing::editor {

namespace pr = pyrane::routing;

namespace {

// The frame around the editor's pages until the editor shell takes its place.
class EditorFrame : public pr::ShellView {
public:
    explicit EditorFrame(const pyrane::core::Context& parent) : context_(&parent) {
        box_.get_style_context()->add_class("talvo-editor-shell");
    }
    Gtk::Widget& widget() override { return box_; }
    pyrane::core::Context& context() override { return context_; }
    void setChild(Gtk::Widget* page) override {
        for (auto* child : box_.get_children()) box_.remove(*child);
        if (page) box_.pack_start(*page, true, true);
    }

private:
    pyrane::core::Context context_;
    Gtk::Box box_;
};

pr::PageBuilder section(const char* path) {
    return [path](const pyrane::core::Context& ctx, const pr::RouteState&) -> Gtk::Widget* {
        return Gtk::manage(new ui::view::PlaceholderPage(ctx, path));
    };
}

}  // namespace

pr::Routes editorRoutes() {
    pr::Routes pages;
    for (const char* path : {"/editor/media", "/editor/edit", "/editor/transcript", "/editor/audio", "/editor/deliver"})
        pages.push_back(std::make_shared<pr::GoRoute>(path, section(path)));
    return {std::make_shared<pr::ShellRoute>(
        [](const pyrane::core::Context& ctx, const pr::RouteState&) -> std::unique_ptr<pr::ShellView> {
            return std::make_unique<EditorFrame>(ctx);
        },
        std::move(pages))};
}

}  // namespace talvo::routing::editor
