#pragma once
// The Help menu's about box: the toolkit's own about window with the name, the version, the word
// mark and the licence notices of the registry.
#include <string>

namespace Gtk {
class AboutDialog;
}
namespace Cairo {
template <class T>
class RefPtr;
class ImageSurface;
}  // namespace Cairo
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::widget::branding {

inline constexpr const char* kAppVersion = "1.0.0";
inline constexpr int kAboutIconSide = 40;

// The word mark at size 14, scaled down to fit and centred in a 40 by 40 picture.
Cairo::RefPtr<Cairo::ImageSurface> aboutIcon();

// Opens the about box over the editor's window (or brings the open one forward), its licence text
// composed afresh from the registry. The window is kept for the next time.
Gtk::AboutDialog& showAboutBox(support::EditorContext& context);

}  // namespace talvo::ui::widget::branding
