#include "pyrane/ui/widgets.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

Gtk::Widget* makeProgressIndicator() {
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->set_size_request(32, 32);
    spinner->start();
    return spinner;
}

Gtk::Widget* makeErrorInfo() {
    auto* label = Gtk::manage(new Gtk::Label("error"));
    label->get_style_context()->add_class("pyrane-error");
    return label;
}

Gtk::Widget* makeNoData() { return makeLabel("no-data"); }

Gtk::Label* makeLabel(const std::string& key, bool capitalised) {
    std::string text = platform::tr(key);
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(capitalised ? util::capitalize(text) : text);  // plain text, never markup
    return label;
}

Gtk::Button* makeTextButton(const std::string& key, std::function<void()> onClick) {
    auto* button = Gtk::manage(new Gtk::Button(util::capitalize(platform::tr(key))));
    button->set_relief(Gtk::RELIEF_NONE);
    button->signal_clicked().connect([onClick = std::move(onClick)] {
        if (onClick) onClick();
    });
    return button;
}

}  // namespace pyrane::ui
