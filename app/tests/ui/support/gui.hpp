#pragma once
// Widget tests: real widgets in a real window under the test's own X server, driven by real input:
// the server's test extension moves the pointer to a widget's place on the screen and presses
// buttons and keys there, so event masks, window stacking and grabs decide what gets them, as for
// a user. `synthetic` keeps events handed straight to the toolkit, for the few tests about a
// gesture's own rules that a real pointer cannot give (smooth-scroll fractions, say).
#include <gtkmm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/support/modal_host.hpp"

namespace talvo::ui::testing {

// Runs the toolkit's pending work (no virtual time moves).
void pump();
// Runs the toolkit and `vloop` until `done` holds, moving virtual time by `virtualStep` per round.
bool pumpUntil(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done,
               std::chrono::milliseconds realLimit = std::chrono::seconds(20),
               pyrane::core::Duration virtualStep = pyrane::core::Duration(0));
// As pumpUntil, for waits on the real engine: virtual time moves in 16-ms steps but never ahead of
// the real time since the call, so a timer's budget (a picture pull's, say) gives the engine the
// real time it names however loaded the machine is.
bool pumpAlongsideEngine(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done,
                         std::chrono::milliseconds realLimit = std::chrono::seconds(120));
// Runs the toolkit only, until `done` holds (bounded in real time).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit = std::chrono::seconds(20));

// A top-level window of a fixed size with `child` in it, shown and laid out.
class TestWindow {
public:
    TestWindow(int width, int height);
    ~TestWindow();
    void setChild(Gtk::Widget& child);
    // Shows the window and waits until it is mapped at its size.
    void present();
    // Resizes and waits for the new allocation.
    void resize(int width, int height);
    Gtk::Window& window() { return window_; }

private:
    Gtk::Window window_;
    int width_, height_;
};

// A window whose content is an overlay with the editor's layer stack and modal host over a page,
// as the editor shell builds it; the page is the overlay's main child.
class LayeredWindow {
public:
    LayeredWindow(int width, int height, Gtk::Widget& page);
    ~LayeredWindow();
    Gtk::Window& window() { return window_.window(); }
    TestWindow& testWindow() { return window_; }
    Gtk::Overlay& overlay() { return overlay_; }
    pyrane::ui::layers::LayerStack& layers() { return *layers_; }
    support::LayerModalHost& modals() { return *modals_; }
    // Drops the modal host (its open modals answer nothing), as a torn-down shell does.
    void dropModals() { modals_.reset(); }

private:
    TestWindow window_;
    Gtk::Overlay overlay_;
    std::unique_ptr<pyrane::ui::layers::LayerStack> layers_;
    std::unique_ptr<support::LayerModalHost> modals_;
};

// Pointer input at (x, y) in `widget`'s own coordinates, through the X server at that point on the
// screen. `state` names modifier keys held meanwhile.
void press(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void release(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void click(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void clickCentre(Gtk::Widget& widget);
void doubleClick(Gtk::Widget& widget, double x, double y);
void rightClick(Gtk::Widget& widget, double x, double y);
// Press at `from`, `steps` motions to `to` with the button held, release there.
void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps = 8, unsigned button = 1);
// Wheel notches in the direction of the larger delta: one, or with `smooth` as many as its size.
void wheel(Gtk::Widget& widget, double x, double y, double dx, double dy, unsigned state = 0, bool smooth = false);
void movePointer(Gtk::Widget& widget, double x, double y, unsigned state = 0);
// The pointer comes onto the widget's centre from outside every window, or leaves for there.
void enter(Gtk::Widget& widget);
void leave(Gtk::Widget& widget);

// A key press and release while `window` has the keyboard focus (and so to its focus widget).
void key(Gtk::Window& window, unsigned keyval, unsigned state = 0);
void keyPress(Gtk::Window& window, unsigned keyval, unsigned state = 0);
void keyRelease(Gtk::Window& window, unsigned keyval, unsigned state = 0);
// Holds a key down until `done` holds (or `realLimit` passes), then lets it go. The X server
// repeats it meanwhile, as for a user's held key: a second press of a key already down is no
// repeat to the server, which drops it. Outside this call the server's repeat waits a minute, so
// a key held across a slow step repeats only here. Returns whether `done` came to hold.
bool holdKeyUntil(Gtk::Window& window, unsigned keyval, const std::function<bool()>& done,
                  std::chrono::milliseconds realLimit = std::chrono::seconds(20));
void typeText(Gtk::Window& window, const std::string& text);

// Events made here and handed to the toolkit's main event function, with the seat's devices.
// They bypass the X server: no mask, stacking or grab takes part.
namespace synthetic {
// Pointer input at (x, y) in `widget`'s own coordinates, aimed at the window the X server would pick.
void press(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void release(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void click(Gtk::Widget& widget, double x, double y, unsigned button = 1, unsigned state = 0);
void clickCentre(Gtk::Widget& widget);
void doubleClick(Gtk::Widget& widget, double x, double y);
void rightClick(Gtk::Widget& widget, double x, double y);
// Press at `from`, `steps` motions to `to` with the button held, release there.
void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps = 8, unsigned button = 1);
// One wheel step; smooth scrolling carries deltas, else the direction of the larger delta.
void wheel(Gtk::Widget& widget, double x, double y, double dx, double dy, unsigned state = 0, bool smooth = false);
void movePointer(Gtk::Widget& widget, double x, double y, unsigned state = 0);
// Crossing events, as when the pointer comes onto or leaves the widget.
void enter(Gtk::Widget& widget);
void leave(Gtk::Widget& widget);

// A key press and release delivered to `window` (and so to its focus widget).
void key(Gtk::Window& window, unsigned keyval, unsigned state = 0);
void keyPress(Gtk::Window& window, unsigned keyval, unsigned state = 0);
void keyRelease(Gtk::Window& window, unsigned keyval, unsigned state = 0);
void typeText(Gtk::Window& window, const std::string& text);

}  // namespace synthetic

// The widget's own pixels (drawn off screen).
Cairo::RefPtr<Cairo::ImageSurface> snapshot(Gtk::Widget& widget);
// The widget's pixels and a PNG shot of them.
Cairo::RefPtr<Cairo::ImageSurface> shoot(Gtk::Widget& widget, const std::string& name);

// What the X server shows in the widget's rectangle (other windows over it included), and the
// same as a PNG shot when named.
Glib::RefPtr<Gdk::Pixbuf> screenPixels(Gtk::Widget& widget, const std::string& shotName = {});
// The WCAG contrast ratio of a text shown in the widget's rectangle on the screen: its ink (the
// few pixels farthest in relative luminance from the rectangle's commonest colour, so a stray
// pixel decides nothing) against that colour, its background.
double screenContrast(Gtk::Widget& widget);
// A text's contrast from its pixels (colour to count): the background given, the ink the few
// pixels farthest from it in relative luminance, so that smoothed edges and a stray pixel decide
// nothing.
struct InkMeasure {
    double ratio = 1;
    std::uint32_t ink = 0, background = 0;
};
InkMeasure measureInk(std::uint32_t background, const std::map<std::uint32_t, int>& counts);
// The shown, sensitive texts below `root` (labels, button texts, fields' texts and shown hints, a
// drop-down's choice) whose ink contrasts less than `minimum` with the background around it on
// the screen, each measured in the part of it that is in view, as its text, ratio, colours and
// place. Disabled controls are drawn dark grey by design and are left out, as are symbol-font
// icons.
std::vector<std::string> unreadableTexts(Gtk::Widget& root, double minimum = 4.5);
// The same for the texts the editor paints itself on its canvases (clip names, the ruler's times,
// the bin's tiles, the transcript, the monitor's time, the meters' scales): the window below
// `root` drawn off screen once whole and once without each painted text; where the two differ is
// the text's ink, and the pixels there without it are its background. Symbol-font icons are
// pictures and left out.
std::vector<std::string> unreadablePaintedTexts(Gtk::Widget& root, double minimum = 4.5);
// Each painted text whose ink shows below `root`, with its contrast and where its ink begins in
// the window; and one of them as unreadablePaintedTexts words it.
struct PaintedTextMeasure {
    std::string text;
    InkMeasure measure;
    int x = 0, y = 0;
};
std::vector<PaintedTextMeasure> measurePaintedTexts(Gtk::Widget& root);
std::string describe(const PaintedTextMeasure& measure);
// The shown pop-up windows: menus, tooltips, a drop-down's list.
std::vector<Gtk::Window*> shownPopups();

// The ink in the field's text area on the screen: pixels apart from the area's commonest colour,
// its background. Rows inked nearly across the whole area are the field's frame (a focused field's
// ring lies inside the text area on the default theme) and are left out.
struct TextInk {
    int columns = 0;           // columns holding ink: many for a text or hint, one or two for the cursor
    std::uint32_t colour = 0;  // the ink farthest from the background, the cursor's left edge left out
};
TextInk textInk(Gtk::Entry& field);
int textInkColumns(Gtk::Entry& field);

// Widgets by their name (`set_name`), internal children included, depth first.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name);
std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name);
template <class T>
T* findAs(Gtk::Widget& root, const std::string& name) {
    return dynamic_cast<T*>(findByName(root, name));
}
// Every widget of type T below `root`.
template <class T>
std::vector<T*> findAll(Gtk::Widget& root) {
    std::vector<T*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* t = dynamic_cast<T*>(&w)) out.push_back(t);
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            gtk_container_forall(c->gobj(), [](GtkWidget* child, gpointer data) {
                (*static_cast<std::function<void(Gtk::Widget&)>*>(data))(*Glib::wrap(child));
            }, &walk);
    };
    walk(root);
    return out;
}
// Where `widget` sits in `ancestor`'s coordinates.
Gdk::Rectangle boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor);
// The texts of shown labels that lie in the area of a shown vertical scroll bar of their own
// scrolled window below `root`, each scrolled from top to bottom a page at a time (and back to
// where it was), and how many such bars there were.
struct UnderScrollBars {
    int bars = 0;
    std::vector<std::string> texts;
};
UnderScrollBars textsUnderScrollBars(Gtk::Widget& root);

// Calls `check` after each event the toolkit handles while it lives. A state that a real pointer's
// gesture sets and clears (a drag in flight, a drop hover) can come and go within one round of a
// wait on a loaded machine; seen per event it is never missed.
class EventWatch {
public:
    explicit EventWatch(std::function<void()> check);
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

private:
    std::function<void()> check_;
};

}  // namespace talvo::ui::testing
