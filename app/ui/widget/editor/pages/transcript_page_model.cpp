/*
 * Stateless calculations behind the transcript page, free of widgets.
 */
#include "ui/widget/editor/pages/transcript_page_model.hpp"

#include <algorithm>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

std::optional<double> compactTranscriptPreviewHeight(double available) {
    const double h = 0.3 * available;
    // The negated test also turns a NaN into none. An available height of 400 gives 120 and no
    // preview, 600 gives 180, and 900 is held at 240.
    if (!(h >= 140)) return std::nullopt;
    return std::clamp(h, 140.0, 240.0);
}

std::string transcriptCutLabel(std::size_t cuttable) {
    return cuttable == 0 ? tr("transcript_cut") : tr("transcript_delete_n", {std::to_string(cuttable)});
}

double transcriptPlayheadSeconds(long long position, double rate) {
    return double(position) / (rate > 0 ? rate : 25.0);
}

}  // namespace talvo::ui::editor
