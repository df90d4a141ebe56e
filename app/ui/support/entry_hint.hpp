#pragma once
// A text field's hint that shows while the field is empty, focused or not. The toolkit hides its
// placeholder in a focused field, so a field that takes the focus as it opens never showed it.
#include <string>

namespace Gtk {
class Entry;
}

namespace talvo::ui::support {

// Sets `hint` as the field's placeholder and draws it in the placeholder's look while the field is
// focused and empty.
void showHintWhileEmpty(Gtk::Entry& entry, const std::string& hint);

}  // namespace talvo::ui::support
