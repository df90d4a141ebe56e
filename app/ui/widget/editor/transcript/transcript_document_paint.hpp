#pragma once
// The transcript document's painting: word widths measured with one shared layout, and the word
// chips, speaker lines and empty-state text drawn from the model's layout and looks.
#include <cairomm/context.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "ui/widget/editor/transcript/transcript_document_model.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace talvo::ui::editor {

inline constexpr double kChipFontPx = 15;
inline constexpr double kChipLineHeight = 1.45;

// One layout reused for every word: measuring 50,000 words makes no layout per word.
class WordMeasure {
public:
    explicit WordMeasure(PangoContext* context);
    ~WordMeasure();
    WordMeasure(const WordMeasure&) = delete;
    WordMeasure& operator=(const WordMeasure&) = delete;

    double width(const std::string& text, bool italic = false);
    // Widths remembered by text, across word lists: a cut or a restore measures only new words.
    double cachedWidth(const std::string& text, bool italic);
    // The chip text's height: 15 px at a line height of 1.45.
    double textHeight() const { return textHeight_; }
    std::vector<double> widths(const bloc::editor::TranscriptEditState& state);
    PangoLayout* layout() { return layout_; }
    void setItalic(bool italic);

private:
    PangoLayout* layout_;
    PangoFontDescription* regular_;
    PangoFontDescription* italic_;
    bool italicNow_ = false;
    double textHeight_ = 22;
    std::unordered_map<std::string, double> regularWidths_, italicWidths_;
};

// Draws the chips [first, last) and the speaker lines of the paragraphs they belong to.
void paintTranscriptChips(const Cairo::RefPtr<Cairo::Context>& cr, WordMeasure& measure, const DocLayout& layout,
                          const DocMetrics& metrics, const bloc::editor::TranscriptEditState& edit,
                          const bloc::editor::TranscriptReviewState& review, std::size_t first, std::size_t last);

}  // namespace talvo::ui::editor
