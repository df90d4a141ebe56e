// The texts the editor paints on its canvases, measured where they land. Every layout the
// program's own painters show passes through pango_cairo_show_layout; this binary's definition
// takes the place of the library's (the dynamic linker prefers the executable's symbols), counts
// the program's texts while a measure runs, and can leave one of them out. The toolkit's own
// labels are measured on the screen by unreadableTexts.
#include <dlfcn.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "tests/ui/support/gui.hpp"
#include "ui/support/icon_paint.hpp"

namespace {

struct PaintedRun {
    std::string text;
    // Where the layout's ink may fall, in the drawn image's pixels.
    int x0, y0, x1, y1;
};

struct Recorder {
    bool active = false;
    int skip = -1;  // the run left out of this draw
    int index = 0;
    std::vector<PaintedRun> runs;
};

Recorder recorder;

bool fromToolkit(void* caller) {
    Dl_info info;
    return dladdr(caller, &info) && info.dli_fname && std::strstr(info.dli_fname, "libgtk-3");
}

// Icons come from a symbol font: pictures, not text.
bool isIcon(PangoLayout* layout) {
    if (const auto* font = pango_layout_get_font_description(layout))
        if (const char* family = pango_font_description_get_family(font);
            family && std::strcmp(family, talvo::ui::support::iconFontFamily) == 0)
            return true;
    const gunichar c = g_utf8_get_char(pango_layout_get_text(layout));
    return g_utf8_strlen(pango_layout_get_text(layout), -1) == 1 && ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000);
}

PaintedRun runOf(cairo_t* cr, PangoLayout* layout) {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    double x = 0, y = 0;
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& [cx, cy] : {std::pair{ink.x, ink.y}, {ink.x + ink.width, ink.y}, {ink.x, ink.y + ink.height},
                                 {ink.x + ink.width, ink.y + ink.height}}) {
        double dx = x + cx, dy = y + cy;
        cairo_user_to_device(cr, &dx, &dy);
        lo[0] = std::min(lo[0], dx), lo[1] = std::min(lo[1], dy);
        hi[0] = std::max(hi[0], dx), hi[1] = std::max(hi[1], dy);
    }
    return {pango_layout_get_text(layout), int(std::floor(lo[0])) - 2, int(std::floor(lo[1])) - 2,
            int(std::ceil(hi[0])) + 2, int(std::ceil(hi[1])) + 2};
}

}  // namespace

extern "C" void pango_cairo_show_layout(cairo_t* cr, PangoLayout* layout) {
    using Show = void (*)(cairo_t*, PangoLayout*);
    static const auto real = reinterpret_cast<Show>(dlsym(RTLD_NEXT, "pango_cairo_show_layout"));
    if (recorder.active && !fromToolkit(__builtin_return_address(0)) && !isIcon(layout)) {
        const int i = recorder.index++;
        if (recorder.skip < 0) recorder.runs.push_back(runOf(cr, layout));
        if (i == recorder.skip) return;
    }
    real(cr, layout);
}

namespace talvo::ui::testing {

namespace {

// The whole window drawn off screen, the painted text `skip` left out (none when negative).
Cairo::RefPtr<Cairo::ImageSurface> drawWindow(Gtk::Widget& top, int skip) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, top.get_allocated_width()),
                                               std::max(1, top.get_allocated_height()));
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0, 0, 0);
    cr->paint();
    recorder.active = true;
    recorder.skip = skip;
    recorder.index = 0;
    gtk_widget_draw(top.gobj(), cr->cobj());
    recorder.active = false;
    surface->flush();
    return surface;
}

std::uint32_t rgbAt(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(s->get_data() + y * s->get_stride() + x * 4) & 0xFFFFFF;
}

}  // namespace

std::vector<PaintedTextMeasure> measurePaintedTexts(Gtk::Widget& root) {
    pump();
    auto* top = root.get_toplevel();
    if (!top || !top->get_realized()) throw std::runtime_error("the widget is not in a shown window");
    int rx = 0, ry = 0;
    root.translate_coordinates(*top, 0, 0, rx, ry);
    const int rx1 = rx + root.get_allocated_width(), ry1 = ry + root.get_allocated_height();
    recorder.runs.clear();
    const auto whole = drawWindow(*top, -1);
    const auto runs = recorder.runs;
    std::vector<PaintedTextMeasure> out;
    for (int i = 0; i < int(runs.size()); ++i) {
        const auto& run = runs[std::size_t(i)];
        const int x0 = std::max({0, run.x0, rx}), y0 = std::max({0, run.y0, ry});
        const int x1 = std::min({whole->get_width(), run.x1, rx1}), y1 = std::min({whole->get_height(), run.y1, ry1});
        if (x1 <= x0 || y1 <= y0) continue;
        const auto without = drawWindow(*top, i);
        // Where the text made a difference is its ink; the same pixels without it its background.
        std::map<std::uint32_t, int> ink, beneath;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (const auto a = rgbAt(whole, x, y), b = rgbAt(without, x, y); a != b) ++ink[a], ++beneath[b];
        if (ink.empty()) continue;  // hidden: scrolled away or covered
        const auto background =
            std::max_element(beneath.begin(), beneath.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        const auto m = measureInk(background, ink);
        if (g_getenv("TALVO_UI_DEBUG_CONTRAST")) g_printerr("painted \"%s\" %.2f\n", run.text.c_str(), m.ratio);
        out.push_back({run.text, m, x0, y0});
    }
    return out;
}

std::string describe(const PaintedTextMeasure& m) {
    return fmt::format("painted \"{}\" {:.2f}:1, #{:06X} on #{:06X} at {},{}", m.text, m.measure.ratio, m.measure.ink,
                       m.measure.background, m.x, m.y);
}

std::vector<std::string> unreadablePaintedTexts(Gtk::Widget& root, double minimum) {
    std::vector<std::string> out;
    for (const auto& m : measurePaintedTexts(root))
        if (m.measure.ratio < minimum) out.push_back(describe(m));
    return out;
}

}  // namespace talvo::ui::testing
