#pragma once
// One editor builder for every form: the registration tabs and the offer pages show each handler
// of their form through it, in the form's order.
#include <gtkmm.h>

#include <functional>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/handlers.hpp"

namespace pyrane::ui::form {

struct Editor {
    Gtk::Widget* widget = nullptr;  // managed: owned by the container it is packed into
    // The check the host runs on submit; empty for editors that check their own fields.
    std::function<bool()> validate;
};

// The controls for `handler`, starting from the value the form holds when the handler carries
// a getter of it.
Editor buildEditor(const core::Context& context, const model::PropertyHandler& handler);

}  // namespace pyrane::ui::form
