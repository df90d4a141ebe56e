#pragma once
// A message bar for tests that keeps every message it was asked to show.
#include <string>
#include <vector>

#include "ui/support/message_bar.hpp"

namespace talvo::ui::testing {

class RecordingMessageBar final : public support::MessageBar {
public:
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

}  // namespace talvo::ui::testing
