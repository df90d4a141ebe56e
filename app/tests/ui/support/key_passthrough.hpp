#pragma once
// Texts in UI tests are the catalogue's keys, so tests name what they expect by key and stay
// apart from the English wording: tr("clips_not_placed", {"3"}) reads "clips_not_placed(3)".
#include <string>
#include <string_view>
#include <vector>

namespace talvo::ui::testing {

// Installs the pass-through layer process-wide (the test main does it once).
void installKeyPassthrough();
// What the pass-through layer makes of a key and its values.
std::string keyText(std::string_view key, const std::vector<std::string>& args = {});

}  // namespace talvo::ui::testing
