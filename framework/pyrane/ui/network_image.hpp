#pragma once
// Pictures from the web or from the REST service's assets, and the offer card that shows one.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// A source starting with "http" is an address as it is; anything else is an asset id of the REST
// service under `host`.
std::string pictureUrl(const std::string& source, const std::string& host);

// A square picture `size` pixels wide: a spinner while it loads, the error view when it fails.
class AppNetworkImage : public Gtk::Box {
public:
    // The picture's bytes for a source; defaults to the registry's HTTP client.
    using Fetch = std::function<core::Task<std::string>(std::string source)>;
    enum class State { loading, shown, failed };
    AppNetworkImage(const core::Context& parent, std::string source, int size, Fetch fetch = {});
    State state() const { return state_; }
    const Gtk::Image& image() const { return image_; }

private:
    void show(Gtk::Widget& w);
    core::Context context_;
    State state_ = State::loading;
    Gtk::Spinner spinner_;
    Gtk::Image image_;
};

// A being's picture: its image address when it has one, else the placeholder person picture.
Gtk::Widget* beingImage(const core::Context& parent, const std::optional<std::string>& imageUrl, int size,
                        AppNetworkImage::Fetch fetch = {});

// The offer card of the lists: the first picture of the offer, its title and place, its price;
// tapping it opens the offer's page.
class OfferEntryWidget : public Gtk::Button {
public:
    // `tile`: the grid form, with more room above and below.
    OfferEntryWidget(const core::Context& parent, const model::Offer& offer, bool tile, double windowWidth,
                     AppNetworkImage::Fetch fetch = {});
    AppNetworkImage* thumbnail() { return thumbnail_; }
    // Title group at the start and price at the end (true), or both centred.
    bool spread() const { return spread_; }

private:
    const core::Context* context_;
    std::optional<std::string> id_;
    AppNetworkImage* thumbnail_ = nullptr;
    bool spread_ = false;
};

}  // namespace pyrane::ui
