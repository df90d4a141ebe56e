#pragma once
// Pictures from the web or from the REST service's assets.
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// The address of a source (see pictureAddress); the empty text when the source is refused.
std::string pictureUrl(const std::string& source, const std::string& host);

// The download indicator: a spinner while the total is unknown, else a ring filled to the fraction.
class PictureProgressIndicator : public Gtk::Stack {
public:
    PictureProgressIndicator();
    void setProgress(std::int64_t received, std::int64_t total);
    // None while indeterminate.
    std::optional<double> fraction() const { return fraction_; }

private:
    std::optional<double> fraction_;
    Gtk::Spinner spinner_;
    Gtk::DrawingArea ring_;
};

// A picture of a fixed box: the download indicator while it loads, the error view when it fails.
// Decoding runs on a worker; a picture already in the disk cache is shown without a request.
class AppNetworkImage : public Gtk::Box {
public:
    // The picture's bytes for a source; defaults to the shared picture fetcher over the registry's
    // HTTP client.
    using Fetch = std::function<core::Task<std::string>(std::string source)>;
    enum class State { loading, shown, failed };
    // A square box `size` pixels wide.
    AppNetworkImage(const core::Context& parent, std::string source, int size, Fetch fetch = {});
    AppNetworkImage(const core::Context& parent, std::string source, int width, int height, Fetch fetch = {});
    State state() const { return state_; }
    const Gtk::Image& image() const { return image_; }
    // Shows the picture with its corners rounded by `radius` pixels, transparent outside them.
    void roundCorners(double radius);
    // A new box size: a picture already shown is decoded again from its bytes to fit it.
    void resize(int width, int height);
    int boxWidth() const { return width_; }
    // Null once the download indicator is gone.
    const PictureProgressIndicator* progress() const { return state_ == State::loading ? &progress_ : nullptr; }

private:
    void show(Gtk::Widget& w);
    void showPicture(const std::shared_ptr<GdkPixbuf>& picture);
    // Decodes the kept bytes until a decode matches the box's size; one run at a time.
    core::Task<void> decodeToFit(std::weak_ptr<bool> alive);
    core::Context context_;
    int width_ = 0, height_ = 0;
    std::shared_ptr<const std::string> bytes_;
    bool decoding_ = false;
    std::shared_ptr<GdkPixbuf> picture_;
    double cornerRadius_ = 0;
    State state_ = State::loading;
    PictureProgressIndicator progress_;
    Gtk::Image image_;
};

// A being's picture: its image address when it has one, else the placeholder person picture.
Gtk::Widget* beingImage(const core::Context& parent, const std::optional<std::string>& imageUrl, int size,
                        AppNetworkImage::Fetch fetch = {});

}  // namespace pyrane::ui
