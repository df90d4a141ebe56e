#pragma once
// Framework pages: the error page, the help centre, and the placeholder of pages still to come.
#include <gtkmm.h>

#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/routing/router.hpp"

namespace pyrane::ui {

// The router's error page: "page-not-found", the router's message, and "go-back" to "/".
class UnknownRouteView : public Gtk::Box {
public:
    UnknownRouteView(const core::Context& parent, std::string error);
    Gtk::Button& goBack() { return goBack_; }
    const std::string& error() const { return error_; }

private:
    core::Context context_;
    std::string error_;
    Gtk::Button goBack_;
};

class SupportView : public Gtk::Box {
public:
    static constexpr const char* kSupportEmail = "support@talvo.app";
    explicit SupportView(const core::Context& parent);

private:
    core::Context context_;
};

// A page whose content is built elsewhere; shows its title key.
class PendingView : public Gtk::Box {
public:
    PendingView(const core::Context& parent, std::string titleKey);
    const std::string& titleKey() const { return titleKey_; }

private:
    core::Context context_;
    std::string titleKey_;
};

}  // namespace pyrane::ui
