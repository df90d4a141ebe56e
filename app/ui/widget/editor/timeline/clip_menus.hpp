#pragma once
// The clip context menu, clip sound normalising, the marker flags on the tracks canvas and the
// track blend menu of video headers. Menus are built when they open, so their enabled rules read
// the holders at that moment. Free of toolkit headers.
#include <memory>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"

namespace Gtk {
class Widget;
class Menu;
}
namespace talvo::bloc::editor {
class TimelineCubit;
}
namespace talvo::bloc::editor::timeline {
struct TimelineTrack;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor::timeline {

class TracksArea;
class CanvasLayer;

// Opens the clip's menu at (x, y) of `at`; nothing when the clip is gone.
void showClipMenu(support::EditorContext& context, const std::string& clipId, Gtk::Widget& at, double x, double y);
// The menu opened last from `at`, while it exists (for the tests).
Gtk::Menu* openClipMenu(Gtk::Widget& at);

// Sets the clip's gain so its loudest peak reaches −1 dBFS and says so; `alive` false when the
// peaks arrive stops it.
pyrane::core::Task<> normalizeAudio(support::EditorContext& context, std::string clipId,
                                    std::weak_ptr<bool> alive = {});

// Fills `clipMenu` with `showClipMenu`.
void installClipMenuHook(support::EditorHooks& hooks);

// The flags of the clip markers on the canvas: drawn in its marker-flag slot, tags that open the
// marker dialog and explain themselves after 400 ms.
std::unique_ptr<CanvasLayer> installMarkerFlags(TracksArea& area);

// The blend menu's button for a video track's header (managed).
Gtk::Widget* makeBlendMenu(bloc::editor::TimelineCubit& timeline, const bloc::editor::timeline::TimelineTrack& track);

}  // namespace talvo::ui::editor::timeline
