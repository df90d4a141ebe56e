#pragma once
// Every timer of the editor's views runs on the application's event loop, so tests move virtual
// time instead of waiting.
#include "pyrane/core/event_loop.hpp"

namespace talvo::ui::support {

using Timers = pyrane::core::EventLoop&;

}  // namespace talvo::ui::support
