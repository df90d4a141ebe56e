#pragma once
// A list of transcript segments drawn on one canvas with its own scroll bar: only the rows in view
// are painted, so a transcript of many thousands of segments opens and redraws at once.
#include <gtkmm/box.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "bloc/editor/transcript_cubits.hpp"

namespace talvo::ui::editor {

class TranscriptCanvas;

struct TranscriptListOptions {
    bool deletable = false;  // a delete glyph at each row's end
    bool speakers = false;   // a speaker chip where a segment has one
    bool dividers = false;   // a line between rows
    std::optional<int> maxHeight;  // none: the list fills the space it is given
};

class TranscriptList : public Gtk::Box {
public:
    // Both callbacks get the row's index and the segment it showed.
    using RowAction = std::function<void(std::size_t, const bloc::editor::TranscriptSegment&)>;
    TranscriptList(TranscriptListOptions options, RowAction onClick, RowAction onDelete = {});
    ~TranscriptList() override;
    // Shows these segments from now on, keeping the scroll position where it can.
    void setSegments(bloc::editor::SegmentList segments);

private:
    std::unique_ptr<TranscriptCanvas> canvas_;
};

}  // namespace talvo::ui::editor
