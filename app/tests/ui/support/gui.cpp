#include "tests/ui/support/gui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "pyrane/testing/glib_pump.hpp"
#include "pyrane/ui/style/theme.hpp"

// Last: the X headers' macros (None, Bool, Status) would break the ones above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace talvo::ui::testing {

namespace {

constexpr int doubleClickMs = 5;

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

constexpr unsigned kNoRepeatDelayMs = 60000;

void setKeyRepeat(unsigned delayMs, unsigned intervalMs) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(display, False);
}

// The toolkit, once per binary, with its animations off so revealers and popovers settle at once.
struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display for the widget tests");
        Gtk::Main::init_gtkmm_internals();
        // The theme as the program sets it up at its start, over the desktop's default theme (the
        // framework's own launch, in the framework's tests, sets back its own toolkit variant).
        pyrane::ui::Theme::darkToolkitAlways = true;
        pyrane::ui::applyTheme(pyrane::ui::Theme::themeMode);
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        // Press gestures count a double click with a real-time timer; a short one lets separate
        // clicks stay single while the presses of one double click still fall within it.
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", doubleClickMs, nullptr);
        // A key held between a press and its release does not repeat, however slow the steps
        // between them: the server's own repeat starts a minute later (holdKeyUntil repeats).
        setKeyRepeat(kNoRepeatDelayMs, 1000);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(gdk_x11_display_get_xdisplay(gdk_display_get_default()), &event, &error, &major, &minor))
            throw std::runtime_error("the X server has no test extension for real input");
    }
};
[[maybe_unused]] ::testing::Environment* const guiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Lets the double-click time run out, so the next press starts a new count.
void endClickSeries() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * doubleClickMs));
    drain();
}

// Event times: far apart between separate gestures, so two clicks never count as a double click.
guint32 eventClock = 1000;
guint32 tick(guint32 step = 10) { return eventClock += step; }

GdkSeat* seatOf(GdkWindow* window) { return gdk_display_get_default_seat(gdk_window_get_display(window)); }

struct Target {
    GdkWindow* window = nullptr;
    double x = 0, y = 0;  // in the window
    double rootX = 0, rootY = 0;
};

GdkWindow* toplevelWindow(Gtk::Widget& widget) {
    auto* top = widget.get_toplevel();
    if (!top || !top->get_realized()) throw std::runtime_error("the widget is not in a shown window");
    return top->get_window()->gobj();
}

// The deepest shown window under a point given in `window`'s coordinates, as the toolkit picks
// it: a pass-through window takes the point only through a child of its own that does.
GdkWindow* childAt(GdkWindow* window, int x, int y) {
    for (GList* l = gdk_window_peek_children(window); l; l = l->next) {
        auto* child = GDK_WINDOW(l->data);
        if (!gdk_window_is_visible(child)) continue;
        int cx = 0, cy = 0;
        gdk_window_get_position(child, &cx, &cy);
        int w = gdk_window_get_width(child), h = gdk_window_get_height(child);
        if (x < cx || y < cy || x >= cx + w || y >= cy + h) continue;
        if (auto* deeper = childAt(child, x - cx, y - cy)) return deeper;
        if (!gdk_window_get_pass_through(child)) return child;
    }
    return nullptr;
}

// The window that takes an event of `mask` at a point: from the deepest window there up through its
// parents to the first that asks for such events, as the toolkit passes on what the X server gives
// it. A sibling lying below (an event box's input window under its child's own) never takes it.
GdkWindow* windowAt(GdkWindow* window, int x, int y, GdkEventMask mask) {
    for (GdkWindow* w = childAt(window, x, y); w && w != window; w = gdk_window_get_parent(w))
        if (gdk_window_get_events(w) & mask) return w;
    return window;
}

void rootOrigin(GdkWindow* window, int& x, int& y) { gdk_window_get_origin(window, &x, &y); }

// A widget added since the last layout has no place yet: a press now would land beside it. A loaded
// machine can take many seconds to lay a new widget out.
void waitPlaced(Gtk::Widget& widget) {
    const auto placed = [&] { return widget.get_allocated_width() > 1 && widget.get_allocated_height() > 1; };
    if (!placed()) waitUntil(placed, std::chrono::seconds(60));
}

Target aim(Gtk::Widget& widget, double x, double y, GdkEventMask mask) {
    waitPlaced(widget);
    GdkWindow* top = toplevelWindow(widget);
    int tx = 0, ty = 0;
    if (!widget.translate_coordinates(*widget.get_toplevel(), int(x), int(y), tx, ty))
        throw std::runtime_error("the widget has no place in its window");
    double fx = x - int(x), fy = y - int(y);
    int ox = 0, oy = 0;
    rootOrigin(top, ox, oy);
    Target t;
    t.rootX = ox + tx + fx;
    t.rootY = oy + ty + fy;
    t.window = windowAt(top, tx, ty, mask);
    int wx = 0, wy = 0;
    rootOrigin(t.window, wx, wy);
    t.x = t.rootX - wx;
    t.y = t.rootY - wy;
    if (g_getenv("TALVO_UI_DEBUG_EVENTS")) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(t.window, &owner);
        g_printerr("aim %s at %.0f,%.0f -> window of %s at %.0f,%.0f\n", G_OBJECT_TYPE_NAME(widget.gobj()), x, y,
                   owner ? G_OBJECT_TYPE_NAME(owner) : "-", t.x, t.y);
    }
    return t;
}

// The window a press went to gets the rest of that gesture, as the X server's implicit grab does.
std::map<unsigned, GdkWindow*> grabs;

Target retarget(const Target& at, GdkWindow* window) {
    Target t = at;
    t.window = window;
    int wx = 0, wy = 0;
    rootOrigin(window, wx, wy);
    t.x = at.rootX - wx;
    t.y = at.rootY - wy;
    return t;
}

void deliver(GdkEvent* event, bool keyboard) {
    GdkWindow* window = event->any.window;
    GdkSeat* seat = seatOf(window);
    GdkDevice* device = keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void sendButton(GdkEventType type, const Target& t, unsigned button, unsigned state, guint32 time) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(t.window));
    e->button.send_event = TRUE;
    e->button.time = time;
    e->button.x = t.x;
    e->button.y = t.y;
    e->button.x_root = t.rootX;
    e->button.y_root = t.rootY;
    e->button.button = button;
    e->button.state = state;
    deliver(e, false);
}

// The masks under which a motion with the buttons of `state` held is reported.
GdkEventMask motionMask(unsigned state) {
    unsigned mask = GDK_POINTER_MOTION_MASK;
    if (state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) mask |= GDK_BUTTON_MOTION_MASK;
    if (state & GDK_BUTTON1_MASK) mask |= GDK_BUTTON1_MOTION_MASK;
    if (state & GDK_BUTTON2_MASK) mask |= GDK_BUTTON2_MOTION_MASK;
    if (state & GDK_BUTTON3_MASK) mask |= GDK_BUTTON3_MOTION_MASK;
    return GdkEventMask(mask);
}

unsigned buttonMask(unsigned button) {
    switch (button) {
        case 1: return GDK_BUTTON1_MASK;
        case 2: return GDK_BUTTON2_MASK;
        case 3: return GDK_BUTTON3_MASK;
        default: return 0;
    }
}

void sendMotion(const Target& t, unsigned state) {
    GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(t.window));
    e->motion.send_event = TRUE;
    e->motion.time = tick();
    e->motion.x = t.x;
    e->motion.y = t.y;
    e->motion.x_root = t.rootX;
    e->motion.y_root = t.rootY;
    e->motion.state = state;
    deliver(e, false);
}

// The window that belongs to the widget itself (its own or its event window), for crossings.
GdkWindow* ownWindow(Gtk::Widget& widget) {
    GdkWindow* top = toplevelWindow(widget);
    std::function<GdkWindow*(GdkWindow*)> search = [&](GdkWindow* w) -> GdkWindow* {
        gpointer owner = nullptr;
        gdk_window_get_user_data(w, &owner);
        if (owner == widget.gobj()) return w;
        for (GList* l = gdk_window_peek_children(w); l; l = l->next)
            if (auto* found = search(GDK_WINDOW(l->data))) return found;
        return nullptr;
    };
    if (auto* found = search(top)) return found;
    return widget.get_window() ? widget.get_window()->gobj() : top;
}

void sendCrossing(Gtk::Widget& widget, GdkEventType type) {
    GdkWindow* window = ownWindow(widget);
    GdkEvent* e = gdk_event_new(type);
    e->crossing.window = GDK_WINDOW(g_object_ref(window));
    e->crossing.send_event = TRUE;
    e->crossing.time = tick();
    e->crossing.x = widget.get_allocated_width() / 2.0;
    e->crossing.y = widget.get_allocated_height() / 2.0;
    e->crossing.mode = GDK_CROSSING_NORMAL;
    e->crossing.detail = GDK_NOTIFY_ANCESTOR;
    deliver(e, false);
}

void sendKey(Gtk::Window& window, GdkEventType type, unsigned keyval, unsigned state) {
    if (!window.get_realized()) throw std::runtime_error("the window is not shown");
    GdkWindow* w = window.get_window()->gobj();
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(w));
    e->key.send_event = TRUE;
    e->key.time = tick();
    e->key.state = state;
    e->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(w)), keyval, &keys, &count) &&
        count > 0) {
        e->key.hardware_keycode = guint16(keys[0].keycode);
        e->key.group = guint8(keys[0].group);
    }
    g_free(keys);
    deliver(e, true);
}

}  // namespace

namespace {

// Layout and drawing happen on the frame clock, not when an event is handled: a shown window gets
// one whole frame, so what an event changed is allocated and drawn before the test looks.
void drawOneFrame() {
    std::vector<GdkFrameClock*> clocks;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(w)) continue;
        if (GdkFrameClock* clock = gtk_widget_get_frame_clock(w)) {
            gtk_widget_queue_draw(w);
            clocks.push_back(GDK_FRAME_CLOCK(g_object_ref(clock)));
        }
    }
    g_list_free(toplevels);
    for (GdkFrameClock* clock : clocks) {
        bool painted = false;
        gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](gpointer flag) {
                                                      *static_cast<bool*>(flag) = true;
                                                  }),
                                                  &painted);
        gdk_frame_clock_request_phase(clock, GdkFrameClockPhase(GDK_FRAME_CLOCK_PHASE_LAYOUT | GDK_FRAME_CLOCK_PHASE_PAINT));
        // A frozen clock (a window manager holding frames) only slows the test, never blocks it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!painted && std::chrono::steady_clock::now() < until) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        g_signal_handler_disconnect(clock, handler);
        g_object_unref(clock);
    }
}

}  // namespace

void pump() {
    drain();
    drawOneFrame();
    drain();
}

bool pumpUntil(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done,
               std::chrono::milliseconds realLimit, pyrane::core::Duration virtualStep) {
    return pyrane::testing::pumpUntil(vloop, done, realLimit, virtualStep);
}

bool pumpAlongsideEngine(pyrane::core::VirtualEventLoop& vloop, const std::function<bool()>& done,
                         std::chrono::milliseconds realLimit) {
    const auto realStart = std::chrono::steady_clock::now();
    const auto virtualStart = vloop.now();
    const auto notAhead = [&] { return vloop.now() - virtualStart < std::chrono::steady_clock::now() - realStart; };
    return pyrane::testing::pumpUntil(vloop, done, realLimit, std::chrono::milliseconds(16), notAhead);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    auto until = std::chrono::steady_clock::now() + realLimit;
    while (true) {
        pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TestWindow::TestWindow(int width, int height) : width_(width), height_(height) {
    window_.set_default_size(width, height);
    window_.set_size_request(width, height);
    window_.set_resizable(true);
}

TestWindow::~TestWindow() {
    if (window_.get_child()) window_.remove();
    window_.hide();
    pump();
}

void TestWindow::setChild(Gtk::Widget& child) {
    if (window_.get_child()) window_.remove();
    window_.add(child);
}

void TestWindow::present() {
    window_.show_all();
    bool ready = waitUntil([&] {
        return window_.get_mapped() && window_.get_allocated_width() == width_ &&
               window_.get_allocated_height() == height_;
    });
    if (!ready) throw std::runtime_error("the test window was never shown at its size");
    pump();
}

void TestWindow::resize(int width, int height) {
    width_ = width;
    height_ = height;
    window_.set_size_request(width, height);
    window_.resize(width, height);
    bool ready = waitUntil([&] {
        return window_.get_allocated_width() == width_ && window_.get_allocated_height() == height_;
    });
    if (!ready) throw std::runtime_error("the test window did not take its new size");
    pump();
}

LayeredWindow::LayeredWindow(int width, int height, Gtk::Widget& page) : window_(width, height) {
    overlay_.add(page);
    layers_ = std::make_unique<pyrane::ui::layers::LayerStack>(overlay_);
    modals_ = std::make_unique<support::LayerModalHost>(*layers_);
    window_.setChild(overlay_);
    window_.present();
}

LayeredWindow::~LayeredWindow() {
    modals_.reset();
    layers_.reset();
}

namespace {

// Real input: the X server's test extension moves the one pointer and presses keys, and the server
// decides which window gets each event (masks, stacking, grabs), as it does for a user.
Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// A mark put into the X server's stream of events behind the input made so far: a property changed
// on an off-screen window of the harness's own, heard as that window's property notice. The toolkit
// hands events on in the order they came, so once the mark is heard the input before it has reached
// the widgets.
class InputMark {
public:
    InputMark()
        : widget_(GTK_WIDGET(g_object_ref_sink(gtk_invisible_new()))),
          atom_(XInternAtom(xdisplay(), "TALVO_TEST_INPUT_MARK", False)) {
        // The window is made with the widget; its property notices are asked for afterwards.
        gtk_widget_add_events(widget_, GDK_PROPERTY_CHANGE_MASK);
        g_signal_connect(widget_, "property-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventProperty* e, gpointer self) {
                             auto* mark = static_cast<InputMark*>(self);
                             if (gdk_x11_atom_to_xatom(e->atom) == mark->atom_) ++mark->heard_;
                             return TRUE;
                         }),
                         this);
    }
    // Puts a mark behind the input sent so far and runs the toolkit until it is heard.
    void passThrough() {
        const unsigned long value = ++sent_;
        XChangeProperty(xdisplay(), GDK_WINDOW_XID(gtk_widget_get_window(widget_)), atom_, XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(xdisplay(), False);
        // Event delivery waits while a frame is drawn, and a frame may wait for its time slot;
        // a loaded machine can hold it much longer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (heard_ < sent_ && std::chrono::steady_clock::now() < until) {
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        drain();
    }

private:
    GtkWidget* widget_;
    Atom atom_;
    unsigned long sent_ = 0, heard_ = 0;
};

// The requests are on the toolkit's own connection; the events they caused are handed to the
// widgets before this returns.
void flushInput() {
    // Made once and kept to the end: it outlives every test window.
    static InputMark* const mark = new InputMark;
    mark->passThrough();
}

std::pair<int, int> rootPoint(Gtk::Widget& widget, double x, double y) {
    waitPlaced(widget);
    auto* top = widget.get_toplevel();
    if (!top || !top->get_realized()) throw std::runtime_error("the widget is not in a shown window");
    int tx = 0, ty = 0;
    if (!widget.translate_coordinates(*top, int(std::floor(x)), int(std::floor(y)), tx, ty))
        throw std::runtime_error("the widget has no place in its window");
    int ox = 0, oy = 0;
    gdk_window_get_origin(top->get_window()->gobj(), &ox, &oy);
    return {ox + tx, oy + ty};
}

void moveTo(int rootX, int rootY) {
    XTestFakeMotionEvent(xdisplay(), -1, rootX, rootY, CurrentTime);
    flushInput();
}

void moveTo(Gtk::Widget& widget, double x, double y) {
    auto [rx, ry] = rootPoint(widget, x, y);
    if (g_getenv("TALVO_UI_DEBUG_EVENTS"))
        g_printerr("xtest %s at %.0f,%.0f -> root %d,%d\n", G_OBJECT_TYPE_NAME(widget.gobj()), x, y, rx, ry);
    moveTo(rx, ry);
}

// A corner of the screen no test window reaches, where the pointer is over no widget.
void moveAway() {
    Display* d = xdisplay();
    moveTo(DisplayWidth(d, DefaultScreen(d)) - 1, DisplayHeight(d, DefaultScreen(d)) - 1);
}

// One key of the server's map for `keyval`, and whether Shift must be down for it. A key the map
// lacks (a letter of another language) is put on a spare key code first.
struct KeyStroke {
    KeyCode code = 0;
    bool shift = false;
};

KeyCode spareKeyCode() {
    static KeyCode spare = 0;
    if (spare) return spare;
    Display* d = xdisplay();
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    for (int code = maxCode; code >= minCode && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            if (syms[(code - minCode) * perCode + i] != NoSymbol) empty = false;
        if (empty) spare = KeyCode(code);
    }
    XFree(syms);
    if (!spare) throw std::runtime_error("the X server's key map has no spare key code");
    return spare;
}

KeyStroke strokeFor(unsigned keyval) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    KeyStroke best;
    int bestLevel = 99;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count)) {
        for (int i = 0; i < count; ++i)
            if (keys[i].group == 0 && keys[i].level < 2 && keys[i].level < bestLevel) {
                bestLevel = keys[i].level;
                best = {KeyCode(keys[i].keycode), keys[i].level == 1};
            }
    }
    g_free(keys);
    if (best.code) return best;
    static unsigned spareHolds = 0;
    KeyCode spare = spareKeyCode();
    if (spareHolds != keyval) {
        KeySym syms[2] = {KeySym(keyval), KeySym(keyval)};
        XChangeKeyboardMapping(xdisplay(), spare, 2, syms, 1);
        // The toolkit reads the new map from the server's notice before the key comes.
        flushInput();
        waitUntil([&] {
            GdkKeymapKey* found = nullptr;
            gint n = 0;
            bool known = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                                           &found, &n) && n > 0;
            g_free(found);
            return known;
        }, std::chrono::seconds(20));
        spareHolds = keyval;
    }
    return {spare, false};
}

void fakeKey(KeyCode code, bool down) { XTestFakeKeyEvent(xdisplay(), code, down ? True : False, CurrentTime); }

// The modifier keys a state names, held while `body` runs.
void withModifiers(unsigned state, const std::function<void()>& body) {
    static constexpr std::pair<unsigned, unsigned> modifiers[] = {
        {GDK_SHIFT_MASK, GDK_KEY_Shift_L}, {GDK_CONTROL_MASK, GDK_KEY_Control_L}, {GDK_MOD1_MASK, GDK_KEY_Alt_L},
        {GDK_SUPER_MASK, GDK_KEY_Super_L}, {GDK_MOD4_MASK, GDK_KEY_Super_L}};
    std::vector<KeyCode> held;
    for (auto [mask, keyval] : modifiers) {
        if (!(state & mask)) continue;
        KeyCode code = strokeFor(keyval).code;
        if (std::find(held.begin(), held.end(), code) != held.end()) continue;
        fakeKey(code, true);
        held.push_back(code);
    }
    if (!held.empty()) flushInput();
    body();
    for (auto it = held.rbegin(); it != held.rend(); ++it) fakeKey(*it, false);
    if (!held.empty()) flushInput();
}

// Keys go where the X server's focus is: the window is given it, as a click on its title would.
// Under a grab (an open menu) the keys go to the grab whatever the focus, so it is left alone.
void focusForKeys(Gtk::Window& window) {
    if (!window.get_realized()) throw std::runtime_error("the window is not shown");
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    if (gdk_display_device_is_grabbed(display, keyboard) || gtk_window_has_toplevel_focus(window.gobj())) return;
    // A window unmapped meanwhile refuses the focus; the keys then go wherever the server sends them.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(xdisplay(), GDK_WINDOW_XID(window.get_window()->gobj()), RevertToParent, CurrentTime);
    XSync(xdisplay(), False);
    if (gdk_x11_display_error_trap_pop(display)) return;
    flushInput();
    waitUntil([&] { return bool(gtk_window_has_toplevel_focus(window.gobj())); }, std::chrono::seconds(5));
}

// Where the server's pointer is, in root coordinates.
std::pair<int, int> pointerNow() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    Display* d = xdisplay();
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// The toolkit holds the last motion of a burst until its next frame, so a look right after a
// move could see the state before it. This waits until a widget has been handed a motion at the
// point (bounded: where no widget takes motion, none comes).
void moveAndWaitForMotion(int rootX, int rootY) {
    if (pointerNow() == std::pair{rootX, rootY}) return;
    struct Seen {
        int x, y;
        bool seen = false;
    } seen{rootX, rootY};
    const guint signal = g_signal_lookup("motion-notify-event", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint count, const GValue* params, gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            if (count >= 2)
                if (auto* e = static_cast<GdkEvent*>(g_value_get_boxed(&params[1])); e && e->type == GDK_MOTION_NOTIFY)
                    if (std::lround(e->motion.x_root) == s->x && std::lround(e->motion.y_root) == s->y) s->seen = true;
            return TRUE;
        },
        &seen, nullptr);
    moveTo(rootX, rootY);
    waitUntil([&] { return seen.seen; }, std::chrono::seconds(2));
    g_signal_remove_emission_hook(signal, hook);
}

void button(unsigned number, bool down) {
    XTestFakeButtonEvent(xdisplay(), number, down ? True : False, CurrentTime);
    flushInput();
}

}  // namespace

void press(Gtk::Widget& widget, double x, double y, unsigned number, unsigned state) {
    moveTo(widget, x, y);
    withModifiers(state, [&] { button(number, true); });
}

void release(Gtk::Widget& widget, double x, double y, unsigned number, unsigned state) {
    moveTo(widget, x, y);
    withModifiers(state, [&] { button(number, false); });
}

void click(Gtk::Widget& widget, double x, double y, unsigned number, unsigned state) {
    moveTo(widget, x, y);
    withModifiers(state, [&] {
        button(number, true);
        button(number, false);
    });
    pump();
    endClickSeries();
}

void clickCentre(Gtk::Widget& widget) {
    waitPlaced(widget);
    click(widget, widget.get_allocated_width() / 2.0, widget.get_allocated_height() / 2.0);
}

void doubleClick(Gtk::Widget& widget, double x, double y) {
    moveTo(widget, x, y);
    // The two presses count as one double click by the toolkit's clock, however loaded the
    // machine; the series is let run out before the next gesture.
    constexpr int seriesMs = 400;
    auto* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-double-click-time", seriesMs, nullptr);
    Display* d = xdisplay();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    flushInput();
    pump();
    g_object_set(settings, "gtk-double-click-time", doubleClickMs, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(seriesMs + 50));
    pump();
}

void rightClick(Gtk::Widget& widget, double x, double y) { click(widget, x, y, 3); }

void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps, unsigned number) {
    // The path is fixed on the screen when the press is made: a widget that follows the pointer (a
    // divider, a moved clip) must not carry it on.
    const auto [rootX, rootY] = rootPoint(widget, fromX, fromY);
    moveTo(rootX, rootY);
    button(number, true);
    pump();
    for (int i = 1; i <= steps; ++i) {
        moveTo(rootX + int(std::lround((toX - fromX) * i / steps)), rootY + int(std::lround((toY - fromY) * i / steps)));
        pump();
    }
    button(number, false);
    pump();
    endClickSeries();
}

void wheel(Gtk::Widget& widget, double x, double y, double dx, double dy, unsigned state, bool smooth) {
    moveTo(widget, x, y);
    // A wheel turns in notches (buttons 4 to 7); a smooth delta of one is one notch.
    const bool vertical = std::abs(dy) >= std::abs(dx);
    const double delta = vertical ? dy : dx;
    const unsigned number = vertical ? (delta < 0 ? 4 : 5) : (delta < 0 ? 6 : 7);
    const int notches = smooth ? std::max(1, int(std::lround(std::abs(delta)))) : 1;
    withModifiers(state, [&] {
        for (int i = 0; i < notches; ++i) {
            button(number, true);
            button(number, false);
        }
    });
    pump();
}

void movePointer(Gtk::Widget& widget, double x, double y, unsigned state) {
    withModifiers(state & ~unsigned(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK), [&] {
        auto [rx, ry] = rootPoint(widget, x, y);
        moveAndWaitForMotion(rx, ry);
    });
    pump();
}

void enter(Gtk::Widget& widget) {
    moveAway();
    waitPlaced(widget);
    moveTo(widget, widget.get_allocated_width() / 2.0, widget.get_allocated_height() / 2.0);
    pump();
}

void leave(Gtk::Widget&) {
    moveAway();
    pump();
}

void keyPress(Gtk::Window& window, unsigned keyval, unsigned state) {
    focusForKeys(window);
    KeyStroke stroke = strokeFor(keyval);
    withModifiers(state | (stroke.shift ? unsigned(GDK_SHIFT_MASK) : 0u), [&] { fakeKey(stroke.code, true); });
    flushInput();
}

void keyRelease(Gtk::Window& window, unsigned keyval, unsigned state) {
    focusForKeys(window);
    KeyStroke stroke = strokeFor(keyval);
    withModifiers(state | (stroke.shift ? unsigned(GDK_SHIFT_MASK) : 0u), [&] { fakeKey(stroke.code, false); });
    flushInput();
}

bool holdKeyUntil(Gtk::Window& window, unsigned keyval, const std::function<bool()>& done,
                  std::chrono::milliseconds realLimit) {
    focusForKeys(window);
    KeyStroke stroke = strokeFor(keyval);
    bool held = false;
    withModifiers(stroke.shift ? unsigned(GDK_SHIFT_MASK) : 0u, [&] {
        // A desktop's usual repeat, sooner: the first repeat after 100 ms, then one every 50 ms.
        setKeyRepeat(100, 50);
        fakeKey(stroke.code, true);
        flushInput();
        held = waitUntil(done, realLimit);
        fakeKey(stroke.code, false);
        flushInput();
        setKeyRepeat(kNoRepeatDelayMs, 1000);
    });
    pump();
    return held;
}

void key(Gtk::Window& window, unsigned keyval, unsigned state) {
    focusForKeys(window);
    KeyStroke stroke = strokeFor(keyval);
    withModifiers(state | (stroke.shift ? unsigned(GDK_SHIFT_MASK) : 0u), [&] {
        fakeKey(stroke.code, true);
        fakeKey(stroke.code, false);
        flushInput();
    });
    pump();
}

void typeText(Gtk::Window& window, const std::string& text) {
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(p));
        key(window, keyval);
    }
    pump();
}

namespace synthetic {

void press(Gtk::Widget& widget, double x, double y, unsigned button, unsigned state) {
    Target t = aim(widget, x, y, GDK_BUTTON_PRESS_MASK);
    grabs[button] = GDK_WINDOW(g_object_ref(t.window));
    sendButton(GDK_BUTTON_PRESS, t, button, state, tick());
}

void release(Gtk::Widget& widget, double x, double y, unsigned button, unsigned state) {
    Target t = aim(widget, x, y, GDK_BUTTON_RELEASE_MASK);
    auto grabbed = grabs.find(button);
    if (grabbed != grabs.end()) {
        t = retarget(t, grabbed->second);
        sendButton(GDK_BUTTON_RELEASE, t, button, state | buttonMask(button), tick());
        g_object_unref(grabbed->second);
        grabs.erase(grabbed);
    } else {
        sendButton(GDK_BUTTON_RELEASE, t, button, state | buttonMask(button), tick());
    }
}

void click(Gtk::Widget& widget, double x, double y, unsigned button, unsigned state) {
    press(widget, x, y, button, state);
    release(widget, x, y, button, state);
    tick(5000);
    pump();
    endClickSeries();
}

void clickCentre(Gtk::Widget& widget) {
    waitPlaced(widget);
    click(widget, widget.get_allocated_width() / 2.0, widget.get_allocated_height() / 2.0);
}

void doubleClick(Gtk::Widget& widget, double x, double y) {
    Target t = aim(widget, x, y, GDK_BUTTON_PRESS_MASK);
    sendButton(GDK_BUTTON_PRESS, t, 1, 0, tick());
    sendButton(GDK_BUTTON_RELEASE, t, 1, GDK_BUTTON1_MASK, tick());
    sendButton(GDK_BUTTON_PRESS, t, 1, 0, tick());
    sendButton(GDK_2BUTTON_PRESS, t, 1, 0, tick(0));
    sendButton(GDK_BUTTON_RELEASE, t, 1, GDK_BUTTON1_MASK, tick());
    tick(5000);
    pump();
    endClickSeries();
}

void rightClick(Gtk::Widget& widget, double x, double y) { click(widget, x, y, 3); }

void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps, unsigned button) {
    press(widget, fromX, fromY, button);
    pump();
    GdkWindow* grabbed = grabs[button];
    for (int i = 1; i <= steps; ++i) {
        double x = fromX + (toX - fromX) * i / steps, y = fromY + (toY - fromY) * i / steps;
        sendMotion(retarget(aim(widget, x, y, motionMask(buttonMask(button))), grabbed), buttonMask(button));
        pump();
    }
    release(widget, toX, toY, button);
    tick(5000);
    pump();
    endClickSeries();
}

void wheel(Gtk::Widget& widget, double x, double y, double dx, double dy, unsigned state, bool smooth) {
    Target t = aim(widget, x, y, GdkEventMask(GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK));
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(t.window));
    e->scroll.send_event = TRUE;
    e->scroll.time = tick();
    e->scroll.x = t.x;
    e->scroll.y = t.y;
    e->scroll.x_root = t.rootX;
    e->scroll.y_root = t.rootY;
    e->scroll.state = state;
    if (smooth) {
        e->scroll.direction = GDK_SCROLL_SMOOTH;
        e->scroll.delta_x = dx;
        e->scroll.delta_y = dy;
    } else if (std::abs(dy) >= std::abs(dx)) {
        e->scroll.direction = dy < 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
    } else {
        e->scroll.direction = dx < 0 ? GDK_SCROLL_LEFT : GDK_SCROLL_RIGHT;
    }
    deliver(e, false);
    pump();
}

void movePointer(Gtk::Widget& widget, double x, double y, unsigned state) {
    sendMotion(aim(widget, x, y, motionMask(state)), state);
    pump();
}

void enter(Gtk::Widget& widget) {
    sendCrossing(widget, GDK_ENTER_NOTIFY);
    pump();
}

void leave(Gtk::Widget& widget) {
    sendCrossing(widget, GDK_LEAVE_NOTIFY);
    pump();
}

void keyPress(Gtk::Window& window, unsigned keyval, unsigned state) { sendKey(window, GDK_KEY_PRESS, keyval, state); }

void keyRelease(Gtk::Window& window, unsigned keyval, unsigned state) {
    sendKey(window, GDK_KEY_RELEASE, keyval, state);
}

void key(Gtk::Window& window, unsigned keyval, unsigned state) {
    keyPress(window, keyval, state);
    keyRelease(window, keyval, state);
    pump();
}

void typeText(Gtk::Window& window, const std::string& text) {
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(p));
        keyPress(window, keyval);
        keyRelease(window, keyval);
    }
    pump();
}

}  // namespace synthetic

Cairo::RefPtr<Cairo::ImageSurface> snapshot(Gtk::Widget& widget) {
    pump();
    // A resize still queued (a window-dependent size settles one frame late) is done now: the
    // toolkit draws nothing of a widget that waits for its allocation.
    if (auto* top = dynamic_cast<Gtk::Container*>(widget.get_toplevel())) gtk_container_check_resize(top->gobj());
    int w = std::max(1, widget.get_allocated_width()), h = std::max(1, widget.get_allocated_height());
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(widget.gobj(), cr->cobj());
    surface->flush();
    return surface;
}

Cairo::RefPtr<Cairo::ImageSurface> shoot(Gtk::Widget& widget, const std::string& name) {
    auto surface = snapshot(widget);
    writeShot(surface, name);
    return surface;
}

Glib::RefPtr<Gdk::Pixbuf> screenPixels(Gtk::Widget& widget, const std::string& shotName) {
    pump();
    const auto [x, y] = rootPoint(widget, 0, 0);
    const int w = std::max(1, widget.get_allocated_width()), h = std::max(1, widget.get_allocated_height());
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
    if (!pixels) throw std::runtime_error("the screen could not be read");
    auto out = Glib::wrap(pixels);
    if (!shotName.empty()) out->save((shotsDir() / (shotName + ".png")).string(), "png");
    return out;
}

namespace {

double luminance(const guint8* p) {
    const auto linear = [](guint8 c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

std::uint32_t rgbOf(const guint8* p) { return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

InkMeasure measureInk(std::uint32_t background, const std::map<std::uint32_t, int>& counts) {
    InkMeasure m;
    m.background = background;
    const guint8 bg[3] = {guint8(background >> 16), guint8(background >> 8), guint8(background)};
    const double lb = luminance(bg);
    // Pixels barely off the background are smoothing or noise, not ink.
    constexpr double kInk = 1.15;
    std::vector<std::pair<double, std::uint32_t>> ink;
    for (const auto& [colour, n] : counts) {
        const guint8 c[3] = {guint8(colour >> 16), guint8(colour >> 8), guint8(colour)};
        const double q = ratio(lb, luminance(c));
        if (q >= kInk) ink.insert(ink.end(), std::size_t(n), {q, colour});
    }
    if (ink.empty()) return m;
    std::sort(ink.begin(), ink.end(), [](auto& a, auto& b) { return a.first > b.first; });
    // One in twenty ink pixels, at least the third farthest (a glyph of one stroke has that many).
    const std::size_t k = std::clamp<std::size_t>(ink.size() / 20, 2, 12);
    const auto& at = ink[std::min(k, ink.size() - 1)];
    m.ratio = at.first;
    m.ink = at.second;
    return m;
}

namespace {

// A text's contrast in one rectangle of a screen grab: its background is the commonest colour
// there, and its ink the colour the strokes' cores reach. Smoothed edges sit between the two, so
// the ink is taken among the pixels farthest from the background; not the single farthest, which
// a stray pixel (a focus dot, a border's corner) could be, but the few farthest that a text of
// any length has at full cover.
using Measure = InkMeasure;

Measure measure(const Glib::RefPtr<Gdk::Pixbuf>& pixels, const Gdk::Rectangle& r) {
    const int stride = pixels->get_rowstride(), channels = pixels->get_n_channels();
    const guint8* data = pixels->get_pixels();
    const int x0 = std::max(0, r.get_x()), y0 = std::max(0, r.get_y());
    const int x1 = std::min(pixels->get_width(), r.get_x() + r.get_width());
    const int y1 = std::min(pixels->get_height(), r.get_y() + r.get_height());
    if (x1 <= x0 || y1 <= y0) return {};
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[rgbOf(data + y * stride + x * channels)];
    const auto background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    return measureInk(background, counts);
}

// The part of `widget` its ancestors let be seen (a scrolled list shows only a window of its
// rows), in its toplevel's coordinates.
std::optional<Gdk::Rectangle> visibleRect(Gtk::Widget& widget, const Gdk::Rectangle& inWidget) {
    auto* top = widget.get_toplevel();
    if (!top) return std::nullopt;
    int x = 0, y = 0;
    if (!widget.translate_coordinates(*top, inWidget.get_x(), inWidget.get_y(), x, y)) return std::nullopt;
    Gdk::Rectangle r(x, y, inWidget.get_width(), inWidget.get_height());
    for (Gtk::Widget* up = widget.get_parent(); up && up != top; up = up->get_parent()) {
        int ux = 0, uy = 0;
        if (!up->translate_coordinates(*top, 0, 0, ux, uy)) return std::nullopt;
        bool overlaps = false;
        r.intersect(Gdk::Rectangle(ux, uy, up->get_allocated_width(), up->get_allocated_height()), overlaps);
        if (!overlaps) return std::nullopt;
    }
    bool overlaps = false;
    r.intersect(Gdk::Rectangle(0, 0, top->get_allocated_width(), top->get_allocated_height()), overlaps);
    if (!overlaps || r.get_width() < 2 || r.get_height() < 4) return std::nullopt;
    return r;
}

// A text the user is shown below `root`: its words and where it is drawn in its own widget.
struct ShownText {
    Gtk::Widget* widget;
    std::string text;
    Gdk::Rectangle area;
};

// Where a label draws its lines, in its own coordinates. A label is often given more room than its
// lines take (a track name in a row's full height); when only that spare room is in view, none of
// the text is seen and there is nothing to read.
Gdk::Rectangle drawnArea(Gtk::Label& label) {
    int x = 0, y = 0;
    label.get_layout_offsets(x, y);
    // The offsets are in the coordinates of the window the label draws on, as its allocation is.
    const auto a = label.get_allocation();
    Pango::Rectangle ink, lines;
    label.get_layout()->get_pixel_extents(ink, lines);
    const Gdk::Rectangle whole(0, 0, a.get_width(), a.get_height());
    Gdk::Rectangle area(x - a.get_x() + lines.get_x(), y - a.get_y() + lines.get_y(), lines.get_width(), lines.get_height());
    bool overlaps = false;
    area.intersect(whole, overlaps);
    return overlaps ? area : whole;
}

std::vector<ShownText> shownTexts(Gtk::Widget& root) {
    std::vector<ShownText> out;
    const auto shown = [](Gtk::Widget& w) {
        return w.get_mapped() && w.is_sensitive() && w.get_allocated_width() > 1 && w.get_allocated_height() > 1;
    };
    const auto whole = [](Gtk::Widget& w) { return Gdk::Rectangle(0, 0, w.get_allocated_width(), w.get_allocated_height()); };
    // Icons are drawn from a symbol font's private code points into labels: pictures, not text.
    const auto icon = [](const Glib::ustring& text) {
        return text.size() == 1 && ((text[0] >= 0xE000 && text[0] <= 0xF8FF) || text[0] >= 0xF0000);
    };
    for (auto* label : findAll<Gtk::Label>(root)) {
        if (!shown(*label) || label->get_text().empty() || label->get_style_context()->has_class("talvo-icon") ||
            icon(label->get_text()))
            continue;
        out.push_back({label, label->get_text(), drawnArea(*label)});
    }
    for (auto* entry : findAll<Gtk::Entry>(root)) {
        if (!shown(*entry)) continue;
        std::string text = entry->get_text();
        // The toolkit shows the hint of an empty field only while it has no focus.
        if (text.empty() && !entry->has_focus()) text = entry->get_placeholder_text();
        if (text.empty() || !entry->get_visibility()) continue;
        out.push_back({entry, text, whole(*entry)});
    }
    // A drop-down's shown choice and the rows of its menu.
    for (auto* cells : findAll<Gtk::CellView>(root)) {
        if (!shown(*cells)) continue;
        out.push_back({cells, "(" + std::string(G_OBJECT_TYPE_NAME(cells->get_parent()->gobj())) + " choice)", whole(*cells)});
    }
    return out;
}

Glib::RefPtr<Gdk::Pixbuf> grabToplevel(Gtk::Widget& widget) {
    auto* top = widget.get_toplevel();
    if (!top || !top->get_realized()) throw std::runtime_error("the widget is not in a shown window");
    return screenPixels(*top);
}

}  // namespace

double screenContrast(Gtk::Widget& widget) {
    const auto pixels = screenPixels(widget);
    return measure(pixels, Gdk::Rectangle(0, 0, pixels->get_width(), pixels->get_height())).ratio;
}

TextInk textInk(Gtk::Entry& field) {
    auto pixels = screenPixels(field);
    const Gdk::Rectangle area = field.get_text_area();
    const int stride = pixels->get_rowstride(), channels = pixels->get_n_channels();
    const guint8* data = pixels->get_pixels();
    const int x0 = std::max(0, area.get_x()), y0 = std::max(0, area.get_y());
    const int x1 = std::min(pixels->get_width(), area.get_x() + area.get_width());
    const int y1 = std::min(pixels->get_height(), area.get_y() + area.get_height());
    const auto at = [&](int x, int y) {
        const guint8* p = data + y * stride + x * channels;
        return 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    };
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[at(x, y)];
    TextInk ink;
    if (counts.empty()) return ink;
    const auto bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const auto inked = [&](int x, int y) { return colourDistance(at(x, y), bg) > 24; };
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y) {
        int count = 0;
        for (int x = x0; x < x1; ++x) count += inked(x, y);
        if (count * 10 < (x1 - x0) * 9) rows.push_back(y);
    }
    int far = -1;
    for (int x = x0; x < x1; ++x) {
        bool column = false;
        for (const int y : rows) {
            if (!inked(x, y)) continue;
            column = true;
            if (const int d = colourDistance(at(x, y), bg); x >= x0 + 3 && d > far) {
                far = d;
                ink.colour = at(x, y);
            }
        }
        ink.columns += column;
    }
    return ink;
}

int textInkColumns(Gtk::Entry& field) { return textInk(field).columns; }

std::vector<std::string> unreadableTexts(Gtk::Widget& root, double minimum) {
    std::vector<std::string> out;
    pump();
    std::map<Gtk::Widget*, Glib::RefPtr<Gdk::Pixbuf>> grabs;
    for (const auto& t : shownTexts(root)) {
        const auto rect = visibleRect(*t.widget, t.area);
        if (!rect) continue;
        auto* top = t.widget->get_toplevel();
        auto& pixels = grabs[top];
        if (!pixels) pixels = grabToplevel(*t.widget);
        const Measure m = measure(pixels, *rect);
        if (g_getenv("TALVO_UI_DEBUG_CONTRAST"))
            g_printerr("contrast \"%s\" %.2f\n", t.text.c_str(), m.ratio);
        if (m.ratio < minimum)
            out.push_back(fmt::format("\"{}\" {:.2f}:1, #{:06X} on #{:06X} at {},{}", t.text, m.ratio, m.ink, m.background,
                                      rect->get_x(), rect->get_y()));
    }
    return out;
}

std::vector<Gtk::Window*> shownPopups() {
    std::vector<Gtk::Window*> out;
    for (auto* top : Gtk::Window::list_toplevels())
        if (top->get_mapped() && top->get_window_type() == Gtk::WINDOW_POPUP) out.push_back(top);
    return out;
}

std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name) {
    std::vector<Gtk::Widget*> out;
    for (auto* w : findAll<Gtk::Widget>(root))
        if (w->get_name() == name) out.push_back(w);
    return out;
}

Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name) {
    auto all = findAllByName(root, name);
    return all.empty() ? nullptr : all.front();
}

Gdk::Rectangle boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    int x = 0, y = 0;
    widget.translate_coordinates(ancestor, 0, 0, x, y);
    return Gdk::Rectangle(x, y, widget.get_allocated_width(), widget.get_allocated_height());
}

UnderScrollBars textsUnderScrollBars(Gtk::Widget& root) {
    UnderScrollBars out;
    for (auto* scroll : findAll<Gtk::ScrolledWindow>(root)) {
        auto* bar = scroll->get_vscrollbar();
        if (!scroll->get_mapped() || !bar || !bar->get_mapped()) continue;
        ++out.bars;
        auto adjustment = scroll->get_vadjustment();
        const double was = adjustment->get_value();
        for (double at = adjustment->get_lower();; at += adjustment->get_page_size()) {
            adjustment->set_value(at);
            for (int i = 0; i < 3; ++i) pump();
            const auto area = boundsIn(*bar, root);
            for (auto* label : findAll<Gtk::Label>(*scroll)) {
                if (!label->get_mapped() || label->get_text().empty()) continue;
                if (boundsIn(*label, root).intersects(area)) out.texts.push_back(label->get_text());
            }
            if (at + adjustment->get_page_size() >= adjustment->get_upper() || adjustment->get_page_size() <= 0) break;
        }
        adjustment->set_value(was);
        pump();
    }
    return out;
}

EventWatch::EventWatch(std::function<void()> check) : check_(std::move(check)) {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer data) {
            gtk_main_do_event(event);
            (*static_cast<std::function<void()>*>(data))();
        },
        &check_, nullptr);
}

EventWatch::~EventWatch() {
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
}

}  // namespace talvo::ui::testing
