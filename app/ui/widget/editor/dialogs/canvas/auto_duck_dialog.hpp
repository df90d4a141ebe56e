#pragma once
// The auto-duck dialog: lowers one track wherever the chosen trigger tracks are active (where they
// hold clips, or only where their sound is louder than a threshold), writing gain envelopes into
// the ducked track's clips.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// Completes when the dialog closes (also when its track disappears, writing nothing); nothing
// opens for an id that names no track.
pyrane::core::Task<> showAutoDuckDialog(support::EditorContext& context, std::string trackId);

}  // namespace talvo::ui::editor
