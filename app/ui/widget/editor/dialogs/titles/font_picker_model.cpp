/*
 * Keeps the state of the font list: which families match the search, which row lies at a point and
 * which family the sample shows. open() fetches the families, refilter() must then run to fill the
 * filtered list, and scrolled() works on that result. Both pass the catalogue a batch of names to
 * check first.
 */
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "bloc/editor/editor_text.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"

namespace talvo::ui::editor {

namespace {
// The lowering is done by GLib for UTF-8, beyond ASCII letters; its result is a new allocation,
// freed here.
std::string lowered(const std::string& s) {
    gchar* l = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = l ? l : "";
    g_free(l);
    return out;
}
const std::vector<std::string>& noFamilies() {
    static const std::vector<std::string> none;
    return none;
}
}  // namespace

FontPickerModel::FontPickerModel(FontCatalog& fonts, std::string current)
    : fonts_(fonts), current_(current), focus_(std::move(current)) {}

void FontPickerModel::open(std::function<void()> changed) {
    if (opened_) return;
    opened_ = true;
    fonts_.startPrewarm();
    auto listing = fonts_.families();
    // The watch drops a list that arrives after close(). allLowered_ is filled in the order of
    // all_, so one index serves both.
    listing.onComplete([listing, watch = life_.watch(), this, changed = std::move(changed)] {
        if (!watch) return;
        all_ = std::make_shared<const std::vector<std::string>>(listing.failed() ? std::vector<std::string>{}
                                                                                 : listing.result());
        allLowered_.clear();
        for (const auto& family : *all_) allLowered_.push_back(lowered(family));
        if (changed) changed();
    });
}

void FontPickerModel::close() {
    if (!life_.alive()) return;
    life_.end();
    // A model that was never opened must not pause the checking.
    if (opened_) fonts_.pausePrewarm();
}

bool FontPickerModel::refilter(const std::string& text) {
    const auto& source = all_ ? *all_ : noFamilies();
    const std::string query = lowered(bloc::editor::trimText(text));
    if (lastQuery_ == query && lastSource_ == &source) return false;
    lastQuery_ = query;
    lastSource_ = &source;
    if (query.empty()) {
        filtered_ = source;
    } else {
        filtered_.clear();
        for (std::size_t i = 0; i < source.size(); ++i)
            if (allLowered_[i].find(query) != std::string::npos) filtered_.push_back(source[i]);
    }
    send(0);
    return true;
}

// With 30 matches, a first index of 12 sends the 18 names left. An empty result sends an empty
// batch.
void FontPickerModel::send(std::size_t first) {
    batchFirst_ = static_cast<long>(first);
    const std::size_t end = std::min(first + kFontBatch, filtered_.size());
    if (first >= end && !filtered_.empty()) return;
    fonts_.prioritize(std::vector<std::string>(filtered_.begin() + static_cast<std::ptrdiff_t>(std::min(first, end)),
                                               filtered_.begin() + static_cast<std::ptrdiff_t>(end)));
}

std::size_t FontPickerModel::firstVisibleRow(double offset) {
    // The negated test also sends NaN to row 0.
    if (!(offset > 0)) return 0;
    return static_cast<std::size_t>(std::floor(offset / kFontRowHeight));
}

void FontPickerModel::scrolled(double offset) {
    if (filtered_.empty()) return;
    const std::size_t first = std::min(firstVisibleRow(offset), filtered_.size());
    // After a batch from 0, row 11 sends nothing; row 12, at offset 456, does.
    if (std::labs(static_cast<long>(first) - batchFirst_) < static_cast<long>(kFontBatchStep)) return;
    send(first);
}

FontListShows FontPickerModel::shows() const {
    if (!all_) return FontListShows::loading;
    // An empty filter result means "no match" only if there were families to search.
    if (filtered_.empty()) return all_->empty() ? FontListShows::noneFound : FontListShows::noMatch;
    return FontListShows::list;
}

std::optional<std::size_t> FontPickerModel::rowAt(double y, double offset) const {
    // A y of 10 at offset 100 gives 110 / 38, so row 2.
    const double at = y + offset;
    if (!(at >= 0)) return std::nullopt;
    const auto row = static_cast<std::size_t>(std::floor(at / kFontRowHeight));
    if (row >= rowCount()) return std::nullopt;
    return row;
}

bool FontPickerModel::hover(std::size_t row) {
    if (row >= rowCount()) return false;
    auto family = familyAt(row);
    if (family == focus_) return false;
    focus_ = std::move(family);
    return true;
}

std::optional<std::string> FontPickerModel::sampleFace() {
    // The check must precede faceFor(), which answers only for checked families. The default face
    // has no name to check.
    if (!focus_.empty()) fonts_.warm(focus_);
    return fonts_.faceFor(focus_);
}

std::optional<std::string> FontPickerModel::faceFor(const std::string& family) const { return fonts_.faceFor(family); }
std::optional<std::string> FontPickerModel::nameFaceFor(const std::string& family) const {
    return fonts_.nameFaceFor(family);
}

}  // namespace talvo::ui::editor
