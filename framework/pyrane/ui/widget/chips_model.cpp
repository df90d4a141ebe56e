/*
 * Holds the chip list and answers each input with what the view must do, without touching widgets.
 * ChipReporter turns such lists into sets for the owner.
 */
#include "pyrane/ui/widget/chips_model.hpp"

#include <algorithm>
#include <unordered_set>

namespace pyrane::ui {

ChipEntryModel::Change ChipEntryModel::add(std::string text) {
    chips_.push_back(text);
    // The empty entry text tells the view to clear the entry.
    return Change{std::string(), Added{std::move(text)}};
}

ChipEntryModel::Change ChipEntryModel::onTextChanged(std::string_view text) {
    // Just the last character is tested: "red " gives the chip "red", and a pasted "a b " gives
    // one chip, "a b".
    if (text.empty() || text.back() != separator_) return {};
    std::string rest(text.substr(0, text.size() - 1));
    if (rest.empty()) return Change{std::string(), std::nullopt};  // a lone separator only disappears
    return add(std::move(rest));
}

ChipEntryModel::Change ChipEntryModel::onSubmit(std::string_view text) {
    if (text.empty()) return {};
    return add(std::string(text));
}

std::optional<ChipEntryModel::Deleted> ChipEntryModel::onBackspace(std::string_view entryText) {
    if (!entryText.empty() || chips_.empty()) return std::nullopt;
    return removeAt(chips_.size() - 1);
}

std::optional<ChipEntryModel::Deleted> ChipEntryModel::removeAt(std::size_t index) {
    // An index past the end changes nothing.
    if (index >= chips_.size()) return std::nullopt;
    Deleted d{chips_[index], index};
    chips_.erase(chips_.begin() + static_cast<std::ptrdiff_t>(index));
    return d;
}

std::optional<std::vector<std::string>> ChipReporter::onChips(const std::vector<std::string>& chips) {
    if (chips.empty() && pristine_) return std::nullopt;
    pristine_ = false;
    std::vector<std::string> set;
    std::unordered_set<std::string> seen;
    // insert() reports whether the text is new, so a, b, a becomes a, b.
    for (const auto& c : chips)
        if (seen.insert(c).second) set.push_back(c);
    return set;
}

}  // namespace pyrane::ui
