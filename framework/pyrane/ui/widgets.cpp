/*
 * Factories for small shared widgets, with keys translated once, when the widget is made. Each
 * result is managed: the container it is added to takes ownership, so callers must pack it and
 * never delete it.
 */
#include "pyrane/ui/widgets.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

Gtk::Widget* makeProgressIndicator() { return Gtk::manage(new AppProgressIndicator()); }

Gtk::Widget* makeErrorInfo(const std::optional<std::string>& message) { return Gtk::manage(new ErrorInfo(message)); }

Gtk::Widget* makeNoData() { return Gtk::manage(new NoData()); }

Gtk::Label* makeLabel(const std::string& key, bool capitalised) {
    std::string text = platform::tr(key);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(capitalised ? util::capitalize(text) : text);  // plain text, never markup
    return label;
}

Gtk::Button* makeTextButton(const std::string& key, std::function<void()> onClick) {
    auto* button = Gtk::manage(new Gtk::Button(util::capitalize(platform::tr(key))));
    button->set_relief(Gtk::RELIEF_NONE);
    // The callback moves into the handler and lives as long as the connection; an empty one is
    // allowed and makes the click do nothing.
    button->signal_clicked().connect([onClick = std::move(onClick)] {
        if (onClick) onClick();
    });
    return button;
}

}  // namespace pyrane::ui
