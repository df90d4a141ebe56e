/*
 * Rasterises shaped text into glyph patches, then composes images from them as often as needed.
 * engrave holds the catalogue's mutex while it drives FreeType, caches repeated glyphs, and
 * derives the ink bounds and a canvas with room for padding and shadow. Engraved::paint needs no
 * face: it gathers the patches whose glyph number is below the visible count into float layers and
 * blends these per pixel. Bounds and canvas come from all engraved glyphs, so a partly revealed
 * text keeps the size, position and background box of the full one.
 */
#include "te_text/raster.hpp"

#include <ft2build.h>
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <cmath>
#include <limits>
#include <new>

#include "state.hpp"
#include "te_image/blur.hpp"
#include "te_image/size.hpp"
#include "te_time/numeric.hpp"

namespace te_text::raster {

using fonts::detail::LoadedFace;
using te_time::numeric::saturating_cast;

namespace {

// Saturates instead of wrapping, so a far-off position stays at the end of the 32-bit range on its
// own side.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// For colour data only the alpha bytes are looked at (3, 7, 11, ...), since a pixel with zero
// alpha shows nothing whatever its colour bytes hold.
bool any_ink(const std::vector<std::uint8_t>& data, bool colour) {
  for (std::size_t i = colour ? 3 : 0; i < data.size(); i += colour ? 4 : 1) {
    if (data[i] != 0) return true;
  }
  return false;
}

// A FreeType bitmap as a patch: grey kept, mono widened, BGRA (premultiplied) made straight RGBA.
std::optional<Patch> patch_of(const FT_Bitmap& bm, std::int64_t x, std::int64_t y, std::uint32_t glyph) {
  // Blank glyphs can arrive with no buffer at all, so this must come before any row is read.
  if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return std::nullopt;
  Patch p;
  p.glyph = glyph;
  p.width = bm.width;
  p.height = bm.rows;
  p.x = clamp32(x);
  p.y = clamp32(y);
  const std::size_t w = bm.width, h = bm.rows;
  // Row r counted from the top. A negative pitch means the rows are stored bottom-up, so row 0 is
  // then the last one in the buffer. Always go through this helper, as rows may also carry padding
  // beyond the w pixels.
  auto row = [&](std::size_t r) {
    return bm.pitch >= 0 ? bm.buffer + r * static_cast<std::size_t>(bm.pitch)
                         : bm.buffer + (h - 1 - r) * static_cast<std::size_t>(-bm.pitch);
  };
  switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
      p.data.resize(w * h);
      for (std::size_t r = 0; r < h; ++r) std::copy_n(row(r), w, p.data.data() + r * w);
      break;
    case FT_PIXEL_MODE_MONO:
      p.data.resize(w * h);
      for (std::size_t r = 0; r < h; ++r) {
        // Eight pixels per byte, leftmost in the highest bit: column 10 is in byte 1 under mask
        // 0x20.
        for (std::size_t c = 0; c < w; ++c) p.data[r * w + c] = (row(r)[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
      }
      break;
    case FT_PIXEL_MODE_BGRA:
      p.colour = true;
      p.data.resize(w * h * 4);
      for (std::size_t r = 0; r < h; ++r) {
        const unsigned char* s = row(r);
        for (std::size_t c = 0; c < w; ++c) {
          unsigned b = s[c * 4], g = s[c * 4 + 1], rr = s[c * 4 + 2], a = s[c * 4 + 3];
          std::uint8_t* d = p.data.data() + (r * w + c) * 4;
          // Divides the alpha back out, rounding to nearest: v = 64 at a = 128 gives (16320 + 64)
          // / 128 = 128. Zero alpha would divide by zero and yields 0; the cap at 255 covers a
          // channel larger than its alpha.
          auto straight = [a](unsigned v) {
            return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a));
          };
          d[0] = straight(rr);
          d[1] = straight(g);
          d[2] = straight(b);
          d[3] = static_cast<std::uint8_t>(a);
        }
      }
      break;
    default: return std::nullopt;
  }
  // Patches without ink are dropped here, so that they cannot widen the text bounds.
  if (!any_ink(p.data, p.colour)) return std::nullopt;
  return p;
}

// A colour strike scaled to the font size: area-weighted in premultiplied colour, so the edge
// keeps its colour, then made straight.
std::optional<Patch> scaled_bitmap(const FT_Bitmap& bm, int left, int top, double factor, std::int64_t gx,
                                   std::int64_t gy, std::uint32_t glyph) {
  // Other pixel modes skip scaling altogether, whatever the factor. FreeType's top counts upward
  // from the baseline while y here grows downward, hence gy - top.
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || factor == 1.0) {
    return patch_of(bm, gx + left, gy - top, glyph);
  }
  // Written as !(factor > 0) so that NaN is refused along with zero and negative factors.
  if (bm.width == 0 || bm.rows == 0 || !bm.buffer || !(factor > 0)) return std::nullopt;
  const std::size_t sw = bm.width, sh = bm.rows;
  // Source column c spans [left + c, left + c + 1), row r spans [r - top, r - top + 1) downward.
  auto dl = static_cast<std::int64_t>(std::floor(left * factor));
  // Floor and ceil widen the target to whole pixels around the scaled strike. With left = 1, three
  // columns and factor 0.5 the strike spans 0.5 to 2.0, so dl = 0, dr = 2 and the patch is two
  // pixels wide.
  auto dr = static_cast<std::int64_t>(std::ceil((left + static_cast<double>(sw)) * factor));
  auto dt = static_cast<std::int64_t>(std::floor(-top * factor));
  auto db = static_cast<std::int64_t>(std::ceil((static_cast<double>(sh) - top) * factor));
  std::int64_t dw = dr - dl, dh = db - dt;
  if (dw <= 0 || dh <= 0 || dw > 65536 || dh > 65536) return std::nullopt;
  Patch p;
  p.colour = true;
  p.glyph = glyph;
  p.width = static_cast<std::uint32_t>(dw);
  p.height = static_cast<std::uint32_t>(dh);
  p.x = clamp32(gx + dl);
  p.y = clamp32(gy + dt);
  p.data.assign(static_cast<std::size_t>(dw * dh) * 4, 0);
  auto src = [&](std::int64_t r, std::int64_t c) {
    auto ur = static_cast<std::size_t>(r), uc = static_cast<std::size_t>(c);
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + ur * static_cast<std::size_t>(bm.pitch)
                                             : bm.buffer + (sh - 1 - ur) * static_cast<std::size_t>(-bm.pitch);
    return row + uc * 4;
  };
  // Width and height of one target pixel measured in source pixels: 2 at factor 0.5, 0.5 at factor
  // 2.
  const double inv = 1.0 / factor;
  const auto width = static_cast<std::int64_t>(sw), height = static_cast<std::int64_t>(sh);
  for (std::int64_t r = 0; r < dh; ++r) {
    double sy0 = static_cast<double>(dt + r) * inv + top, sy1 = sy0 + inv;
    for (std::int64_t c = 0; c < dw; ++c) {
      // Maps the target pixel back to source columns. In the example of left = 1 and factor 0.5,
      // target column 0 covers -1 to 1, so only source column 0 adds to it, with weight 1 out of a
      // possible 2.
      double sx0 = static_cast<double>(dl + c) * inv - left, sx1 = sx0 + inv;
      double acc[4] = {0, 0, 0, 0};
      for (auto sr = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(sy0)));
           sr < height && static_cast<double>(sr) < sy1; ++sr) {
        // Length of the overlap between the footprint and this source row; multiplied by the
        // column overlap it gives the area by which the source pixel counts.
        double wy = std::min(sy1, static_cast<double>(sr + 1)) - std::max(sy0, static_cast<double>(sr));
        if (wy <= 0) continue;
        for (auto sc = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(sx0)));
             sc < width && static_cast<double>(sc) < sx1; ++sc) {
          double wx = std::min(sx1, static_cast<double>(sc + 1)) - std::max(sx0, static_cast<double>(sc));
          if (wx <= 0) continue;
          const unsigned char* s = src(sr, sc);
          for (int k = 0; k < 4; ++k) acc[k] += s[k] * wx * wy;
        }
      }
      // No alpha gathered: the pixel keeps its zeroes, and the division by acc[3] below is
      // avoided.
      if (acc[3] <= 0) continue;
      std::uint8_t* d = p.data.data() + static_cast<std::size_t>(r * dw + c) * 4;
      auto straight = [&](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(v / acc[3] * 255.0), 0.0, 255.0));
      };
      d[0] = straight(acc[2]);
      d[1] = straight(acc[1]);
      d[2] = straight(acc[0]);
      // Alpha is divided by the full footprint area, including any part outside the strike, so
      // border pixels fade out. Colour is divided by the gathered alpha instead and does not
      // darken there.
      d[3] = static_cast<std::uint8_t>(std::clamp(std::round(acc[3] / (inv * inv)), 0.0, 255.0));
    }
  }
  if (!any_ink(p.data, true)) return std::nullopt;
  return p;
}

// Sizes a face for a glyph: outlines at the exact 26.6 size, bitmap-only faces at the strike
// nearest above the size (or the largest). Returns the factor from the drawn size to the font size.
double set_size(LoadedFace& face, float size) {
  // The last size or strike is remembered in the face to skip needless FreeType calls. Code that
  // resizes the face elsewhere must keep ft_size and strike in step, or the next glyph is drawn at
  // the wrong size.
  FT_Face ft = face.ft;
  if (FT_IS_SCALABLE(ft)) {
    // FreeType takes sizes in 1/64 units: 12.3 becomes 787. At 72 dpi a point equals a pixel, and
    // the minimum of 1 keeps tiny sizes from becoming 0.
    long s = std::max<long>(1, saturating_cast<long>(std::round(double{size} * 64.0)));
    if (face.ft_size != s) {
      FT_Set_Char_Size(ft, 0, s, 72, 72);
      face.ft_size = s;
    }
    return 1.0;
  }
  if (ft->num_fixed_sizes <= 0) return 1.0;
  int best = -1;
  for (int i = 0; i < ft->num_fixed_sizes; ++i) {
    double ppem = ft->available_sizes[i].y_ppem / 64.0;
    if (best < 0) {
      best = i;
      continue;
    }
    double have = ft->available_sizes[best].y_ppem / 64.0;
    bool up = ppem >= size, have_up = have >= size;
    // A strike at or above the size beats one below it; among those above the smallest wins, among
    // those below the largest. With strikes 20, 64 and 109, size 48 takes 64 and returns 0.75,
    // while size 200 takes 109 and returns about 1.83.
    if ((up && (!have_up || ppem < have)) || (!up && !have_up && ppem > have)) best = i;
  }
  if (face.strike != best) {
    FT_Select_Size(ft, best);
    face.strike = best;
  }
  double ppem = ft->available_sizes[best].y_ppem / 64.0;
  return ppem > 0 ? double{size} / ppem : 1.0;
}

// FreeType work for one engrave call. It owns the stroker but only borrows the catalogue state, so
// it must live and die while the catalogue's mutex is held.
struct Engraver {
  fonts::detail::State& state;
  FT_Stroker stroker = nullptr;
  ~Engraver() {
    if (stroker) FT_Stroker_Done(stroker);
  }

  // Outline commands of the glyph, moved by the sub-pixel offset; null without outline.
  FT_Glyph outline(LoadedFace& face, std::uint32_t index, double dx, double dy) {
    if (FT_Load_Glyph(face.ft, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return nullptr;
    if (face.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face.ft->glyph->outline.n_contours <= 0) return nullptr;
    FT_Glyph g = nullptr;
    // FT_Get_Glyph copies the outline out of the face's slot, which the next load overwrites. The
    // caller owns the copy and must release it, usually by handing it to trace.
    if (FT_Get_Glyph(face.ft->glyph, &g) != 0) return nullptr;
    // In 1/64 pixel units, so a quarter pixel is 16. The y offset is negated because FreeType's y
    // axis points up.
    FT_Vector delta{saturating_cast<FT_Pos>(dx * 64.0), saturating_cast<FT_Pos>(-dy * 64.0)};
    FT_Glyph_Transform(g, nullptr, &delta);
    return g;
  }

  // Renders a glyph (consumed) into a patch.
  std::optional<Patch> trace(FT_Glyph g, std::int64_t x, std::int64_t y, std::uint32_t glyph) {
    // The last argument lets FreeType destroy the outline glyph and put the bitmap glyph in its
    // place. On failure g is still the original, so both paths release exactly one glyph.
    if (FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
      FT_Done_Glyph(g);
      return std::nullopt;
    }
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
    auto p = patch_of(bg->bitmap, x + bg->left, y - bg->top, glyph);
    FT_Done_Glyph(g);
    return p;
  }

  // Draws the glyph through the face's own slot, which also serves embedded bitmaps and colour
  // glyphs that outline cannot deliver. The face must already be sized by set_size, whose result
  // is the factor passed here.
  std::optional<Patch> image(LoadedFace& face, const layout::PositionedGlyph& pg, double factor, double dx, double dy,
                             std::uint32_t glyph) {
    FT_Vector delta{saturating_cast<FT_Pos>(dx * 64.0), saturating_cast<FT_Pos>(-dy * 64.0)};
    FT_Set_Transform(face.ft, nullptr, &delta);
    FT_Error err = FT_Load_Glyph(face.ft, pg.id.index, FT_LOAD_COLOR | FT_LOAD_NO_HINTING);
    if (err == 0 && face.ft->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
      err = FT_Render_Glyph(face.ft->glyph, FT_RENDER_MODE_NORMAL);
    }
    // The transform stays on the face until replaced, so it is cleared before the error check;
    // otherwise a failed glyph would leave its offset behind for later loads.
    FT_Set_Transform(face.ft, nullptr, nullptr);
    if (err != 0) return std::nullopt;
    FT_GlyphSlot slot = face.ft->glyph;
    return scaled_bitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, factor, pg.x, pg.y, glyph);
  }
};

}  // namespace

// Returns nothing when no glyph leaves ink or the canvas would have no area or exceed the 32-bit
// range.
std::optional<Engraved> engrave(const layout::ShapedText& text, const fonts::FontCatalogue& catalogue) {
  Engraved out;
  out.colour = text.colour;
  out.outline_colour = text.outline_colour;
  out.shadow_colour = text.shadow_colour;
  out.background_colour = text.background_colour;
  out.shadow_offset = text.shadow_offset;
  out.outline_width = text.outline_width;
  out.shadow_blur = text.shadow_blur;
  out.background_padding = text.background_padding;
  out.background_radius = text.background_radius;
  out.glyph_count = static_cast<std::uint32_t>(std::min<std::size_t>(text.glyphs.size(), UINT32_MAX));
  {
    // Faces, their slots and the FreeType library are shared through the catalogue, so the lock
    // spans all drawing. The engraver is declared after it and is therefore destroyed first, which
    // releases the stroker while the lock is still held.
    std::lock_guard lock(catalogue.mutex());
    Engraver e{catalogue.state()};
    const bool stroke = text.outline_width > 0;
    // If no stroker can be made, the text is still engraved, just without outline patches. The
    // width is passed as a radius, so the stroke reaches that far to either side of the contour.
    if (stroke && FT_Stroker_New(e.state.ft, &e.stroker) == 0) {
      FT_Stroker_Set(e.stroker, saturating_cast<FT_Fixed>(double{text.outline_width} * 64.0),
                     FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 4 << 16);
    }
    // Glyphs repeat within a text ("00:00:00:00"): each glyph at each sub-pixel bin is
    // rasterised once per call, its patches kept relative to the glyph's position.
    struct Drawn {
      std::optional<Patch> outline, fill;
    };
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t>, Drawn> drawn;
    // Takes the patch by value, so the cached one stays relative to the origin and can be placed
    // again. Each copy gets the number of its own occurrence, which paint compares with the
    // visible count.
    auto placed = [](std::optional<Patch> p, std::int64_t x, std::int64_t y, std::uint32_t glyph) {
      if (p) {
        p->x = clamp32(p->x + x);
        p->y = clamp32(p->y + y);
        p->glyph = glyph;
      }
      return p;
    };
    for (std::size_t i = 0; i < text.glyphs.size() && i < UINT32_MAX; ++i) {
      const auto& pg = text.glyphs[i];
      auto gi = static_cast<std::uint32_t>(i);
      std::uint32_t size_bits = 0;
      // The size enters the key as its bit pattern: integers are strictly ordered for the map,
      // whereas a NaN float would break its ordering.
      std::memcpy(&size_bits, &pg.id.size, sizeof size_bits);
      auto key = std::tuple{pg.id.face, pg.id.index, size_bits, static_cast<std::uint8_t>(pg.id.bin_x & 3),
                            static_cast<std::uint8_t>(pg.id.bin_y & 3)};
      auto it = drawn.find(key);
      if (it == drawn.end()) {
        Drawn d;
        if (LoadedFace* face = e.state.load(pg.id.face)) {
          double factor = set_size(*face, pg.id.size);
          // Two bits of each bin select a quarter-pixel step: bin 3 means 0.75.
          double dx = (pg.id.bin_x & 3) * 0.25, dy = (pg.id.bin_y & 3) * 0.25;
          layout::PositionedGlyph origin = pg;
          origin.x = 0;
          origin.y = 0;
          if (stroke && e.stroker) {
            if (FT_Glyph g = e.outline(*face, pg.id.index, dx, dy)) {
              FT_Glyph s = nullptr;
              // Stroking replaces the glyph it is given, so it works on a copy and g remains for
              // the fill.
              if (FT_Glyph_Copy(g, &s) == 0 && FT_Glyph_Stroke(&s, e.stroker, 1) == 0) {
                d.outline = e.trace(s, 0, 0, gi);
              } else if (s) {
                FT_Done_Glyph(s);
              }
              d.fill = e.trace(g, 0, 0, gi);
            }
          }
          // Reached without a stroke, for glyphs that have no outline, or when tracing the fill
          // gave nothing.
          if (!d.fill) d.fill = e.image(*face, origin, factor, dx, dy, gi);
        }
        // Stored even when both patches are empty, so a glyph that draws nothing is not loaded
        // again at its next occurrence.
        it = drawn.emplace(key, std::move(d)).first;
      }
      if (auto p = placed(it->second.outline, pg.x, pg.y, gi)) out.outline.push_back(std::move(*p));
      if (auto p = placed(it->second.fill, pg.x, pg.y, gi)) out.fill.push_back(std::move(*p));
    }
  }
  if (out.fill.empty() && out.outline.empty()) return std::nullopt;

  // The extreme starting values are always replaced, because at least one patch exists at this
  // point.
  std::int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
  for (const auto* list : {&out.fill, &out.outline}) {
    for (const Patch& p : *list) {
      l = std::min<std::int64_t>(l, p.x);
      t = std::min<std::int64_t>(t, p.y);
      r = std::max<std::int64_t>(r, std::int64_t{p.x} + p.width);
      b = std::max<std::int64_t>(b, std::int64_t{p.y} + p.height);
    }
  }
  out.bounds = {clamp32(l), clamp32(t), clamp32(r), clamp32(b)};

  // Limits each amount to 32 bits, so the 64-bit sums below cannot overflow.
  auto whole = [](double v) { return std::int64_t{saturating_cast<std::int32_t>(v)}; };
  std::int64_t pad = text.background_colour.a > 0 ? whole(std::ceil(double{text.background_padding})) : 0;
  bool shadow = text.shadow_colour.a > 0;
  std::int64_t blur = shadow ? whole(std::ceil(double{text.shadow_blur})) + 1 : 0;
  double sx = shadow ? double{text.shadow_offset[0]} : 0.0, sy = shadow ? double{text.shadow_offset[1]} : 0.0;
  auto margin = [&](std::int64_t m) { return std::max<std::int64_t>(std::max(m, pad), 0); };
  // Each side gets the larger of the padding and the shadow's reach, never less than 0. With
  // shadow_blur 4 and offset (3, -2), blur is 5, so without padding the margins are left 2, right
  // 8, top 7 and bottom 3. Floor and ceil make a fractional offset round outward.
  std::int64_t ml = margin(blur - whole(std::floor(sx))), mr = margin(blur + whole(std::ceil(sx)));
  std::int64_t mt = margin(blur - whole(std::floor(sy))), mb = margin(blur + whole(std::ceil(sy)));
  std::int64_t cl = l - ml, ct = t - mt, cw = (r + mr) - cl, ch = (b + mb) - ct;
  if (cw <= 0 || ch <= 0 || cw > INT32_MAX || ch > INT32_MAX) return std::nullopt;
  out.canvas = {clamp32(cl), clamp32(ct), static_cast<std::int32_t>(cw), static_cast<std::int32_t>(ch)};
  return out;
}

// Merges a patch's coverage, from 0 to 1, into a one-channel plane whose top left pixel lies at
// (left, top). Colour patches contribute their alpha. Parts outside the plane are clipped, and a
// plane or patch with too little data is left alone.
void cover(std::span<float> plane, std::uint32_t width, std::uint32_t height, std::int32_t left, std::int32_t top,
           const Patch& patch) {
  if (plane.size() < std::uint64_t{width} * height) return;
  const std::size_t step = patch.colour ? 4 : 1, at = patch.colour ? 3 : 0;
  if (patch.data.size() < std::uint64_t{patch.width} * patch.height * step) return;
  for (std::uint32_t r = 0; r < patch.height; ++r) {
    std::int64_t y = std::int64_t{patch.y} - top + r;
    if (y < 0 || y >= height) continue;
    for (std::uint32_t c = 0; c < patch.width; ++c) {
      std::int64_t x = std::int64_t{patch.x} - left + c;
      if (x < 0 || x >= width) continue;
      float v = patch.data[(std::size_t{r} * patch.width + c) * step + at] / 255.0f;
      float& d = plane[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      // Taking the maximum rather than the sum keeps overlapping glyphs from exceeding full
      // coverage and makes the order of patches irrelevant.
      d = std::max(d, v);
    }
  }
}

namespace {

// Lays a straight colour of opacity a over a premultiplied pixel. Red at 0.5 over an empty pixel
// gives (0.5, 0, 0, 0.5).
void over(float* l, float r, float g, float b, float a) {
  float k = 1.0f - a;
  l[0] = r * a + k * l[0];
  l[1] = g * a + k * l[1];
  l[2] = b * a + k * l[2];
  l[3] = a + k * l[3];
}

}  // namespace

namespace {

// Layers a paint needs besides its result, kept per thread: fresh pages for every paint cost
// more in page faults than the painting itself.
struct Scratch {
  std::vector<float> fill, outline, shadow;
  // Buffers grow but never shrink, so one may be longer than n; only the first n values are
  // cleared, and callers must stay within the returned span. A later call on the same vector may
  // reallocate it and invalidate that span.
  static std::span<float> zeroed(std::vector<float>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    std::fill_n(v.begin(), n, 0.0f);
    return {v.data(), n};
  }
};

}  // namespace

// Paints the glyphs numbered below visible: with 3, glyphs 0, 1 and 2. Returns nothing for a count
// of 0, an unusable canvas size, more than max_canvas_pixels, or failed allocation.
std::optional<TextImage> Engraved::paint(std::uint32_t visible) const {
  if (visible == 0 || canvas.width <= 0 || canvas.height <= 0) return std::nullopt;
  auto size = te_image::size::Size::make(static_cast<std::uint32_t>(canvas.width),
                                         static_cast<std::uint32_t>(canvas.height));
  if (!size) return std::nullopt;
  const std::uint32_t w = size->width, h = size->height;
  const std::uint64_t n = size->area();
  if (n > max_canvas_pixels) return std::nullopt;
  try {
    thread_local Scratch scratch;
    // Without outline patches the outline layer is zero everywhere and is not made.
    const bool outlined = std::any_of(outline.begin(), outline.end(), [&](const Patch& p) { return p.glyph < visible; });
    const bool background = background_colour.a > 0;
    const bool shadow = shadow_colour.a > 0;
    std::vector<float> L(n * 4);
    // With nothing beneath it, the fill over a zero result is the fill itself: it goes straight
    // into the result and no per-pixel pass follows.
    const bool fill_only = !outlined && !background && !shadow;
    std::span<float> F = fill_only ? std::span<float>(L) : Scratch::zeroed(scratch.fill, n * 4);
    std::span<float> O = outlined ? Scratch::zeroed(scratch.outline, n) : std::span<float>();
    // Fill: the most opaque glyph wins where glyphs overlap.
    for (const Patch& p : fill) {
      if (p.glyph >= visible) continue;
      const std::size_t step = p.colour ? 4 : 1;
      if (p.data.size() < std::uint64_t{p.width} * p.height * step) continue;
      for (std::uint32_t r = 0; r < p.height; ++r) {
        std::int64_t y = std::int64_t{p.y} - canvas.top + r;
        if (y < 0 || y >= h) continue;
        for (std::uint32_t c = 0; c < p.width; ++c) {
          std::int64_t x = std::int64_t{p.x} - canvas.left + c;
          if (x < 0 || x >= w) continue;
          const std::uint8_t* s = p.data.data() + (std::size_t{r} * p.width + c) * step;
          float* d = F.data() + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
          if (p.colour) {
            // Colour glyphs keep their own colours; of the text colour only the alpha applies.
            float a = s[3] / 255.0f * colour.a;
            if (a > 0 && a > d[3]) {
              d[0] = s[0] / 255.0f * a;
              d[1] = s[1] / 255.0f * a;
              d[2] = s[2] / 255.0f * a;
              d[3] = a;
            }
          } else {
            float cv = s[0] / 255.0f, a = colour.a * cv;
            if (a > 0 && a > d[3]) {
              d[0] = colour.r * cv;
              d[1] = colour.g * cv;
              d[2] = colour.b * cv;
              d[3] = a;
            }
          }
        }
      }
    }
    for (const Patch& p : outline) {
      if (p.glyph < visible) cover(O, w, h, canvas.left, canvas.top, p);
    }

    // The background box is the ink bounds grown by the padding, in canvas coordinates. It is kept
    // as doubles so that fractional padding gives soft edges.
    double bl = static_cast<double>(std::int64_t{bounds.left} - canvas.left) - background_padding;
    double bt = static_cast<double>(std::int64_t{bounds.top} - canvas.top) - background_padding;
    double br = static_cast<double>(std::int64_t{bounds.right} - canvas.left) + background_padding;
    double bb = static_cast<double>(std::int64_t{bounds.bottom} - canvas.top) + background_padding;
    const double hw = (br - bl) / 2, hh = (bb - bt) / 2, cx = (bl + br) / 2, cy = (bt + bb) / 2;
    // A radius above half the shorter side would make the corner arcs overlap, so it is capped
    // there.
    const double radius = std::max(0.0, std::min({double{background_radius}, hw, hh}));

    std::span<float> S;
    if (shadow) {
      S = Scratch::zeroed(scratch.shadow, n);
      for (const Patch& p : fill) {
        if (p.glyph < visible) cover(S, w, h, canvas.left, canvas.top, p);
      }
      // The shadow is cast by fill and outline together, and they must be merged before the blur
      // runs over the plane.
      if (outlined) {
        for (std::size_t i = 0; i < n; ++i) S[i] = std::max(S[i], O[i]);
      }
      (void)te_image::blur::blur_plane(S, w, h, te_image::blur::BlurShape::Gaussian, shadow_blur);
    }
    // Reads outside the canvas count as no shadow, which the shifted lookups below rely on at the
    // borders.
    auto at = [&](std::int64_t x, std::int64_t y) {
      return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : S[static_cast<std::size_t>(y) * w + x];
    };
    const double sx = shadow_offset[0], sy = shadow_offset[1];

    // Every layer of one pixel at once, bottom to top: background box, shadow, outline, fill.
    for (std::uint32_t y = 0; y < (fill_only ? 0 : h); ++y) {
      // The shadow is moved by sampling the plane at the pixel position minus the offset, split
      // into a whole row and a fraction.
      double fyv = y - sy, y0f = std::floor(fyv);
      auto y0 = saturating_cast<std::int64_t>(y0f);
      auto fy = static_cast<float>(fyv - y0f);
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i = std::size_t{y} * w + x;
        float* l = L.data() + i * 4;
        if (background) {
          // Signed distance from the pixel centre to the rounded box, negative inside. With half
          // sides 50 and 20 and radius 10, the box centre gives dx = -40, dy = -10 and d = -20.
          double dx = std::abs(x + 0.5 - cx) - hw + radius, dy = std::abs(y + 0.5 - cy) - hh + radius;
          double d = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0) - radius;
          // Turns the distance into coverage over one pixel: full from half a pixel inside, 0.5 on
          // the edge, none from half a pixel outside.
          double c = std::clamp(0.5 - d, 0.0, 1.0);
          if (c > 0) {
            over(l, background_colour.r, background_colour.g, background_colour.b,
                 static_cast<float>(c) * background_colour.a);
          }
        }
        if (shadow) {
          double fxv = x - sx, x0f = std::floor(fxv);
          auto x0 = saturating_cast<std::int64_t>(x0f);
          auto fx = static_cast<float>(fxv - x0f);
          // Blends the four nearest samples. With an x offset of 2.5, pixel 10 reads position 7.5,
          // half each from columns 7 and 8.
          float v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                    (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
          if (v > 0) over(l, shadow_colour.r, shadow_colour.g, shadow_colour.b, v * shadow_colour.a);
        }
        if (outlined && O[i] > 0) {
          over(l, outline_colour.r, outline_colour.g, outline_colour.b, O[i] * outline_colour.a);
        }
        const float* f = F.data() + i * 4;
        if (f[3] > 0) {
          float k = 1.0f - f[3];
          for (int c = 0; c < 4; ++c) l[c] = f[c] + k * l[c];
        }
      }
    }
    TextImage image;
    // L is handed over rather than copied, which is why it is a fresh vector and not part of the
    // per-thread scratch.
    image.pixels = std::move(L);
    image.left = canvas.left;
    image.top = canvas.top;
    image.width = canvas.width;
    image.height = canvas.height;
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace te_text::raster
