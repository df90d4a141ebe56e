/*
 * Scans the font folders once in the background, then measures families with Pango to learn which
 * of them really draw. families and ensureLoaded both wait for the shared scan, and warm records
 * its verdict in three sets that faceFor, nameFaceFor and isWarm read without measuring. The
 * prewarm queue feeds warm one family per timer tick, between startPrewarm and pausePrewarm. The
 * sets and the queue carry no lock, and a verdict stays for the life of the object.
 */
#include "service/platform/system_fonts.hpp"

#include <hb.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace talvo::platform {

using pyrane::core::Task;

// Allocated and never deleted, so the callbacks that hold `this` do not outlive the object at
// process exit.
SystemFonts& SystemFonts::instance() {
    static auto* fonts = new SystemFonts(fontFolders());
    return *fonts;
}

SystemFonts::SystemFonts(std::vector<std::string> folders) : folders_(std::move(folders)) {}

Task<FontIndex> SystemFonts::scan() {
    // The task is kept, so later callers share its result. A failed scan is kept too, as an empty
    // index, and is not tried again.
    if (!scan_) {
        // The background work gets its own copy of the folders and does not touch this object.
        auto folders = folders_;
        auto work = pyrane::core::runInBackground([folders] {
            try {
                return scanFontDirs(folders);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "System fonts: scan failed (%s).\n", e.what());
                return FontIndex{};
            }
        });
        scan_ = work;
        // Keeps a plain copy of the result for heavy, which has to answer at once and cannot wait
        // for a task.
        work.onComplete([this, work] { index_ = work.failed() ? FontIndex{} : work.result(); });
    }
    return *scan_;
}

Task<std::vector<std::string>> SystemFonts::families() {
    auto t = scan();
    FontIndex index = co_await t;
    std::vector<std::string> names;
    for (auto& [family, paths] : index) names.push_back(family);
    auto lowered = [](const std::string& s) {
        gchar* l = g_ascii_strdown(s.c_str(), -1);
        std::string out = l;
        g_free(l);
        return out;
    };
    // Sorts without regard to ASCII case. Names that differ only in case keep the map's byte
    // order, so "Arial" stays before "arial".
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
    co_return names;
}

Task<bool> SystemFonts::ensureLoaded(std::string name) {
    // The empty name counts as loaded here, although warm answers false for it.
    if (name.empty()) co_return true;
    auto t = scan();
    FontIndex index = co_await t;
    co_return index.count(name) ? warm(name) : false;
}

namespace {
// Measures the text at 15 pixels and gives the width in Pango units. Nothing is drawn; the 1x1
// surface is there only to create a layout.
int layoutWidth(const char* family, const std::string& text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family);
    pango_font_description_set_absolute_size(desc, 15 * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return width;
}
// A glyph named after the Latin letter it stands for: the letter itself (or a variant of it such
// as "a.alt"), or its code point.
bool namedAfter(const char* glyph, gunichar letter) {
    // The second character decides: for 'A', "A" and "A.alt" match but "Aacute" does not. The code
    // point forms tried next are "uni0041" and "u0041".
    if (glyph[0] == static_cast<char>(letter) && (glyph[1] == 0 || glyph[1] == '.' || glyph[1] == '_')) return true;
    char code[16];
    std::snprintf(code, sizeof code, "uni%04X", static_cast<unsigned>(letter));
    if (std::strcmp(glyph, code) == 0) return true;
    std::snprintf(code, sizeof code, "u%04X", static_cast<unsigned>(letter));
    return std::strcmp(glyph, code) == 0;
}

// Whether the family's face draws the letters of `text` as letters: each has a glyph, and where
// the face names its glyphs, a Latin letter's glyph is named after it. A symbol face maps the
// letters to pictures under other names.
bool spellsText(const char* family, const std::string& text) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family);
    pango_font_description_set_absolute_size(desc, 15 * PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(map, context, desc);
    // Stays true when no font can be loaded, so the answer is false only on evidence from the face
    // itself.
    bool spells = true;
    if (hb_font_t* hb = font ? pango_font_get_hb_font(font) : nullptr) {
        for (const char* p = text.c_str(); *p && spells; p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            if (!g_unichar_isalpha(c)) continue;
            hb_codepoint_t glyph = 0;
            if (!hb_font_get_nominal_glyph(hb, c, &glyph)) {
                spells = false;
            } else if (c < 128) {
                // Only ASCII letters are compared by name. A face that gives no glyph name passes,
                // since having the glyph is then all that can be checked.
                char name[64];
                if (hb_font_get_glyph_name(hb, glyph, name, sizeof name) && !namedAfter(name, c)) spells = false;
            }
        }
    }
    if (font) g_object_unref(font);
    pango_font_description_free(desc);
    g_object_unref(context);
    return spells;
}

}  // namespace

bool SystemFonts::warm(const std::string& name) {
    if (name.empty()) return false;
    if (measured_.count(name)) return !unusable_.count(name);
    // Pango falls back to another font when a family cannot draw the text, so a width equal to
    // that of Sans is taken to mean that the family did not draw it.
    bool usable = layoutWidth(name.c_str(), name) != layoutWidth("Sans", name);
    // Each measured name enters measured_, and then at most one of the other two sets. An
    // unspelled face is still usable: warm returns true for it and faceFor gives it.
    measured_.insert(name);
    if (!usable) unusable_.insert(name);
    else if (!spellsText(name.c_str(), name)) unspelled_.insert(name);
    return usable;
}

// True means measured, not usable; faceFor tells the two apart.
bool SystemFonts::isWarm(const std::string& name) const { return name.empty() || measured_.count(name) > 0; }

std::optional<std::string> SystemFonts::faceFor(const std::string& name) const {
    if (name.empty() || !measured_.count(name) || unusable_.count(name)) return std::nullopt;
    return name;
}

std::optional<std::string> SystemFonts::nameFaceFor(const std::string& name) const {
    if (unspelled_.count(name)) return std::nullopt;
    return faceFor(name);
}

// Looks only at the family's first path. More than 8 << 20 = 8388608 bytes is heavy; before the
// scan ends, or for an unknown family, the answer is false.
bool SystemFonts::heavy(const std::string& name) const {
    if (!index_) return false;
    auto it = index_->find(name);
    if (it == index_->end() || it->second.empty()) return false;
    struct stat st{};
    return ::stat(it->second.front().c_str(), &st) == 0 && st.st_size > (8 << 20);
}

Task<void> SystemFonts::startPrewarm() {
    prewarming = true;
    if (!queueFilled_) {
        // Set before the wait, so a second call made while the names are still on their way does
        // not append them twice.
        queueFilled_ = true;
        auto t = families();
        auto names = co_await t;
        queue_.insert(queue_.end(), names.begin(), names.end());
    }
    // Checked again after the wait, because pausePrewarm may have run meanwhile. An active timer
    // means a chain of ticks is already running, and a second one must not start.
    if (prewarming && !timer_.active() && !prewarmDone)
        timer_ = pyrane::core::loop().postDelayed(std::chrono::milliseconds(16), [this] { tick(); });
}

void SystemFonts::tick() {
    timer_ = {};
    if (!prewarming) return;
    if (queue_.empty()) {
        prewarmDone = true;
        warmProgress.emit(warmProgress.state() + 1);
        return;
    }
    std::string name = queue_.front();
    queue_.erase(queue_.begin());
    // Heavy families leave the queue unmeasured, so a tick does not stall on a large file;
    // ensureLoaded can still measure them on request.
    if (!measured_.count(name) && !heavy(name)) {
        warm(name);
        warmProgress.emit(warmProgress.state() + 1);
    }
    timer_ = pyrane::core::loop().postDelayed(std::chrono::milliseconds(16), [this] { tick(); });
}

// The queue is left as it is, so the next startPrewarm goes on where this one stopped.
void SystemFonts::pausePrewarm() {
    prewarming = false;
    timer_.cancel();
    timer_ = {};
}

// Reorders queued names and never adds any, so it does nothing before the queue is filled. With A,
// B, C, D queued, asking for C and D first gives C, A, B, D and then C, D, A, B.
void SystemFonts::prioritize(const std::vector<std::string>& names) {
    if (queue_.empty()) return;
    std::size_t insert = 0;
    for (const auto& name : names) {
        if (measured_.count(name)) continue;
        auto it = std::find(queue_.begin(), queue_.end(), name);
        if (it == queue_.end()) continue;
        auto at = static_cast<std::size_t>(it - queue_.begin());
        if (at <= insert) continue;
        queue_.erase(it);
        queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(insert), name);
        ++insert;
    }
}

}  // namespace talvo::platform
