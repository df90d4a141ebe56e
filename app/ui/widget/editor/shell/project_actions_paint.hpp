#pragma once
// The pictures of the project actions: the project thumbnail made from the monitor's still, and
// the pin of a recent project's row.
#include <cairomm/context.h>

#include <optional>
#include <string>

#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"

namespace talvo::ui::editor {

// The still scaled to its thumbnail size (medium filter) as PNG bytes; none when the still is too
// thin for a thumbnail or cannot be drawn. Pure: safe on any thread.
std::optional<std::string> thumbnailPng(const service::engine::PreviewPicture& still);

// Stores the still's thumbnail as the project's (scaling and encoding off the UI thread). Holds
// the still until the thumbnail is made and lets go of it in every case; never fails.
pyrane::core::Task<> captureProjectThumb(std::string path, service::engine::Picture still);

// The pin glyph in a square of side `size` at the origin: filled in the accent colour when
// pinned, an outline in grey otherwise.
void paintPin(const Cairo::RefPtr<Cairo::Context>& cr, bool pinned, double size);

}  // namespace talvo::ui::editor
