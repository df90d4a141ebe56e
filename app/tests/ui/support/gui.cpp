#include "tests/ui/support/gui.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "pyrane/testing/glib_pump.hpp"

namespace talvo::ui::testing {

namespace {

constexpr int doubleClickMs = 5;

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The toolkit, once per binary, with its animations off so revealers and popovers settle at once.
struct GuiEnvironment : ::testing::Environment {
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display for the widget tests");
        Gtk::Main::init_gtkmm_internals();
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        // Press gestures count a double click with a real-time timer; a short one lets separate
        // clicks stay single while the presses of one double click still fall within it.
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", doubleClickMs, nullptr);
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

GdkWindow* windowAt(GdkWindow* window, int x, int y) {
    auto* hit = childAt(window, x, y);
    return hit ? hit : window;
}

void rootOrigin(GdkWindow* window, int& x, int& y) { gdk_window_get_origin(window, &x, &y); }

// A widget added since the last layout has no place yet: a press now would land beside it. A loaded
// machine can take many seconds to lay a new widget out.
void waitPlaced(Gtk::Widget& widget) {
    const auto placed = [&] { return widget.get_allocated_width() > 1 && widget.get_allocated_height() > 1; };
    if (!placed()) waitUntil(placed, std::chrono::seconds(60));
}

Target aim(Gtk::Widget& widget, double x, double y) {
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
    t.window = windowAt(top, tx, ty);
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

void press(Gtk::Widget& widget, double x, double y, unsigned button, unsigned state) {
    Target t = aim(widget, x, y);
    grabs[button] = GDK_WINDOW(g_object_ref(t.window));
    sendButton(GDK_BUTTON_PRESS, t, button, state, tick());
}

void release(Gtk::Widget& widget, double x, double y, unsigned button, unsigned state) {
    Target t = aim(widget, x, y);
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
    Target t = aim(widget, x, y);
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
        sendMotion(retarget(aim(widget, x, y), grabbed), buttonMask(button));
        pump();
    }
    release(widget, toX, toY, button);
    tick(5000);
    pump();
    endClickSeries();
}

void wheel(Gtk::Widget& widget, double x, double y, double dx, double dy, unsigned state, bool smooth) {
    Target t = aim(widget, x, y);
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
    sendMotion(aim(widget, x, y), state);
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
