#include "ui/view/editor_shell.hpp"

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "service/engine/editor_engine.hpp"
#include "service/media/thumbnail_service.hpp"
#include "service/platform/app_preferences.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/system_opener.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"

namespace talvo::ui::view {

namespace {

// The store the framework registered, when it exists already (it is resolved before any view).
std::shared_ptr<pyrane::platform::PreferencesStore> registeredStore() {
    try {
        auto& registry = pyrane::launch::registry();
        if (!registry.isReady<pyrane::platform::PreferencesStore>()) return nullptr;
        auto getting = registry.get<pyrane::platform::PreferencesStore>();
        return getting.done() ? getting.result() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

Gtk::Window& windowFor(Gtk::Window* given, std::unique_ptr<Gtk::Window>& fallback) {
    if (given) return *given;
    if (auto binding = pyrane::platform::plugins().binding)
        if (Gtk::Window* w = binding->window()) return *w;
    // No program window (a shell built on its own): one that is never shown.
    fallback = std::make_unique<Gtk::Window>();
    return *fallback;
}

}  // namespace

EditorShell::EditorShell(const pyrane::core::Context& parent, EditorShellOptions options) : context_(&parent) {
    root_.set_name("editor-shell");
    root_.get_style_context()->add_class("talvo-editor-shell");
    // The editor's own surface under every page, whatever the window paints; an overlay draws no
    // background of its own.
    root_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        const auto c = support::theme::rgba(support::theme::background);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->paint();
        return false;
    }, false);
    static std::unique_ptr<Gtk::Window> spare;
    Gtk::Window& window = windowFor(options.window, spare);
    auto& timers = options.timers ? *options.timers : pyrane::core::loop();

    layers_ = std::make_unique<pyrane::ui::layers::LayerStack>(root_);
    messages_ = std::make_unique<support::RevealerMessageBar>(*layers_, timers);
    modals_ = std::make_unique<support::LayerModalHost>(*layers_);

    files_ = options.files ? std::move(options.files) : support::makeNativeFilePicker(&window);
    windowManager_ = options.windowManager ? std::move(options.windowManager) : support::makeGtkWindowManager(window);
    opener_ = options.opener ? std::move(options.opener) : support::makePlatformSystemOpener();
    hooks_ = std::move(options.hooks);

    auto deps = std::move(options.holders);
    if (!deps.preferences) deps.preferences = platform::AppPreferences::instance();
    if (!deps.engine)
        if (auto* engine = service::engine::editorEngineFacade())
            deps.engine = std::shared_ptr<service::engine::EngineAccess>(engine, [](service::engine::EngineAccess*) {});
    // One ffmpeg per thumbnail: a drop of hundreds of files runs them a few at a time.
    if (!deps.thumbnails)
        deps.thumbnails = ui::editor::boundedThumbnailer(
            [](std::string path) { return media::ThumbnailService::thumbnailFor(path); });
    if (!deps.preferencesStore) deps.preferencesStore = registeredStore();
    if (!deps.loop) deps.loop = &timers;
    holders_ = std::make_unique<support::EditorHolders>(std::move(deps));

    editor_ = std::make_unique<support::EditorContext>(support::EditorContext{
        *holders_, holders_->deps().preferences, {service::engine::editorEngineFacade()}, *files_, *windowManager_,
        *opener_, *messages_, *modals_, hooks_, timers, parent.find<pyrane::routing::Router>(), &window});
    // The feature spotlight shows as the topmost layer of the shell's overlay.
    editor_->topLayer = &root_;
    context_.provide<support::EditorContext>(std::shared_ptr<support::EditorContext>(editor_.get(), [](auto*) {}));

    // The holders in their declared order, so their making order is the same in every session.
    auto& h = *holders_;
    h.playback(), h.assets(), h.timeline(), h.project(), h.source(), h.multicam(), h.subtitles(), h.subtitleStyle();
    h.cueSelection(), h.transcript(), h.mediaTranscripts(), h.transcriptEdit(), h.transcriptReview();
    h.activeProject(), h.renderQueue(), h.layout(), h.account();

    scaffold_ = std::make_unique<EditorScaffold>(*editor_, std::move(options.scaffold));
    editor_->services.projectSession = [this]() -> std::shared_ptr<service::engine::LiveProjectSession> {
        return scaffold_ ? scaffold_->model().projectSession() : nullptr;
    };
    root_.add(*scaffold_);
    root_.show_all();
}

EditorShell::~EditorShell() {
    // The frame writes its recovery copy from the holders before they close.
    if (scaffold_) root_.Gtk::Container::remove(*scaffold_);
    scaffold_.reset();
    context_.unmount();
    holders_->close();
    modals_.reset();
    messages_.reset();
    layers_.reset();
}

void EditorShell::setChild(Gtk::Widget* page) { scaffold_->setPage(page); }

}  // namespace talvo::ui::view
