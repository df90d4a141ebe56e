/*
 * Builds the search bar and runs its submit path: Enter in the field and a click on the button
 * both reach submit, which either shows a message under the bar or passes the text to the
 * callback. The bar's wanted width follows the window through the layout callback.
 */
#include "pyrane/ui/widget/search.hpp"

#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/inputs_model.hpp"
#include "pyrane/ui/widget/search_model.hpp"

namespace pyrane::ui {

Search::Search(std::function<void(const std::string&)> onSearch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), onSearch_(std::move(onSearch)),
      layout_(*this, WidthLayout::Source::window, [this](int windowWidth) {
          // The callback touches bar_ and barWidth_, so layout_ must stay declared after them: it
          // is then built last and destroyed first.
          barWidth_ = searchBarWidth(windowWidth);
          bar_.setWanted(static_cast<int>(barWidth_));
      }) {
    installControlStyle();
    set_halign(Gtk::ALIGN_CENTER);
    bar_.get_style_context()->add_class("pyrane-search");
    bar_.set_size_request(-1, static_cast<int>(kSearchBarHeight));
    // A starting width for the time before the layout callback has reported a window width.
    bar_.setWanted(static_cast<int>(searchBarWidth(0)));
    field_.set_placeholder_text(text(kSearchHintKey));
    field_.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
    field_.set_hexpand(true);
    field_.set_valign(Gtk::ALIGN_CENTER);
    field_.signal_activate().connect([this] { submit(); });
    button_.set_image_from_icon_name(iconName(Icon::search), Gtk::ICON_SIZE_BUTTON);
    button_.get_style_context()->add_class("pyrane-primary");
    button_.set_valign(Gtk::ALIGN_CENTER);
    button_.signal_clicked().connect([this] { submit(); });
    bar_.pack_start(field_, true, true);
    bar_.pack_start(button_, false, false);
    error_.get_style_context()->add_class("pyrane-error");
    error_.set_xalign(0);
    // Keeps a show_all on a parent from revealing the empty message; only submit shows it.
    error_.set_no_show_all(true);
    pack_start(bar_, false, false);
    pack_start(error_, false, false);
}

void Search::submit() {
    std::string typed = field_.get_text();
    if (auto problem = searchTextError(typed)) {
        error_.set_text(text(*problem));
        error_.show();
        return;
    }
    // Clears the message left by an earlier blank attempt.
    error_.hide();
    if (auto searched = searchedText(typed); searched && onSearch_) onSearch_(*searched);
}

}  // namespace pyrane::ui
