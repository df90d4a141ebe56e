#pragma once
// Texts of the editor's dialogs as plain labels in a given size, colour and face: whatever the
// text holds is shown as written (never markup, never a mnemonic).
#include <cstdint>
#include <string>

namespace Gtk {
class Label;
}

namespace talvo::ui::dialogs {

struct TextLook {
    double px = 13;
    std::uint32_t argb = 0xFFDCDCE0;
    bool bold = false;
    bool monospace = false;
    double lineHeight = 0;  // a factor of the font size; 0 keeps the face's own
    bool hyphens = true;    // false: a line broken inside a word shows no added hyphen
};

// A Gtk::manage'd label showing `text` literally in the look.
Gtk::Label* plainLabel(const std::string& text, const TextLook& look);
// Gives an existing label the look (its text untouched).
void applyLook(Gtk::Label& label, const TextLook& look);

}  // namespace talvo::ui::dialogs
