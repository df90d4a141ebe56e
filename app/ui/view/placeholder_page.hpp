#pragma once
// A plain page shown at an editor location until the editor's pages exist. It paints no background
// of its own, so the view's dark background shows through.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "pyrane/core/provider.hpp"

namespace talvo::ui::view {

class PlaceholderPage : public Gtk::Box {
public:
    PlaceholderPage(const pyrane::core::Context& parent, std::string path);
    ~PlaceholderPage() override;
    const std::string& path() const { return path_; }

private:
    pyrane::core::Context context_;
    std::string path_;
    Gtk::Label title_;
};

}  // namespace talvo::ui::view
