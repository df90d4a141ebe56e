#pragma once
// The rules of the chip entry, without the toolkit: which text becomes a chip, what Backspace and
// the close icons remove, and when the owner hears of it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyrane::ui {

class ChipEntryModel {
public:
    explicit ChipEntryModel(char separator = ' ') : separator_(separator) {}

    struct Added {
        std::string text;
    };
    struct Deleted {
        std::string chip;
        std::size_t index;
    };
    // What a change of the entry text leads to: the text the entry must show instead (when it
    // must change) and the chip added, if any.
    struct Change {
        std::optional<std::string> entryText;
        std::optional<Added> added;
    };

    // A text ending with the separator: the separator goes, and what remains becomes a chip.
    Change onTextChanged(std::string_view text);
    // Enter: a non-empty text becomes one chip, inner separators and all.
    Change onSubmit(std::string_view text);
    // Backspace (press or repeat) while the entry shows `entryText`: removes the last chip only
    // when the entry is empty.
    std::optional<Deleted> onBackspace(std::string_view entryText);
    // The close icon of the chip at `index`.
    std::optional<Deleted> removeAt(std::size_t index);

    const std::vector<std::string>& chips() const { return chips_; }

private:
    Change add(std::string text);
    char separator_;
    std::vector<std::string> chips_;
};

// Turns each chip list into the set the owner hears: nothing while the list is empty and nothing
// has been reported yet; otherwise the chips in entry order, each text once.
class ChipReporter {
public:
    std::optional<std::vector<std::string>> onChips(const std::vector<std::string>& chips);
    bool pristine() const { return pristine_; }

private:
    bool pristine_ = true;
};

}  // namespace pyrane::ui
