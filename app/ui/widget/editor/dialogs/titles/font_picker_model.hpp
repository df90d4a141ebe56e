#pragma once
// The font picker's list, free of the toolkit: the families filtered by the search, the rows they
// make (the default entry first), hit-testing by row, the focused family of the sample, and the
// steering of the font index's background checking by the rows the user can see.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/support/life_token.hpp"

namespace talvo::ui::editor {

class FontCatalog;

inline constexpr double kFontRowHeight = 38;
inline constexpr std::size_t kFontBatch = 24;
inline constexpr std::size_t kFontBatchStep = 12;

enum class FontListShows {
    loading,    // the family list has not arrived
    noneFound,  // no family at all (or the scan failed)
    noMatch,    // the query matches nothing
    list
};

class FontPickerModel {
public:
    FontPickerModel(FontCatalog& fonts, std::string current);
    ~FontPickerModel() { close(); }
    FontPickerModel(const FontPickerModel&) = delete;
    FontPickerModel& operator=(const FontPickerModel&) = delete;

    // Starts the background checking and asks for the families; `changed` runs when they arrive
    // while the picker is open.
    void open(std::function<void()> changed);
    // Pauses the background checking; nothing arriving later is taken.
    void close();
    bool isOpen() const { return opened_ && life_.alive(); }

    // Filters by the trimmed, lower-cased query; sends the first batch when the query or the
    // family list changed. Answers whether the filtered list changed.
    bool refilter(const std::string& query);
    // A new scroll offset of the list: the first visible row's batch once it has moved by 12 rows.
    void scrolled(double offset);

    FontListShows shows() const;
    const std::vector<std::string>& filtered() const { return filtered_; }
    // The default entry plus one row per filtered family; 0 unless a list shows.
    std::size_t rowCount() const { return shows() == FontListShows::list ? filtered_.size() + 1 : 0; }
    // Row 0 is the default face (the empty name).
    std::string familyAt(std::size_t row) const { return row == 0 ? std::string() : filtered_.at(row - 1); }
    // The row under a point of the list at scroll offset `offset`; none outside the rows.
    std::optional<std::size_t> rowAt(double y, double offset) const;
    static std::size_t firstVisibleRow(double offset);
    bool isCurrent(std::size_t row) const { return familyAt(row) == current_; }
    const std::string& current() const { return current_; }

    // The pointer is over the row's family; true when that changed the focus.
    bool hover(std::size_t row);
    const std::string& focus() const { return focus_; }
    // The face of the sample: the focused family is checked at once, so it draws in its own face.
    std::optional<std::string> sampleFace();
    // The face a row draws in: its family once checked and usable, else the default.
    std::optional<std::string> faceFor(const std::string& family) const;
    // The face a row writes the family's name in.
    std::optional<std::string> nameFaceFor(const std::string& family) const;

private:
    void send(std::size_t first);

    FontCatalog& fonts_;
    std::string current_, focus_;
    std::shared_ptr<const std::vector<std::string>> all_;
    std::vector<std::string> allLowered_;  // the names lower-cased once, for every keystroke's search
    std::vector<std::string> filtered_;
    std::optional<std::string> lastQuery_;
    const std::vector<std::string>* lastSource_ = nullptr;
    long batchFirst_ = -1;
    bool opened_ = false;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
