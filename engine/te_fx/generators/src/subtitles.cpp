/*
 * Draws the cues of a subtitle track as one composited picture for each requested frame.
 * Construction stores the parsed cues with a base text spec and a motion, and rendering asks which
 * cues are active at the local time, lays each out, and blends them in list order. Laid-out
 * pictures are kept under a mutex and reused while the same cues stay active, so between cue
 * changes a render repeats only placement and blending. The fonts that feed the fingerprint come
 * from shaping the track's distinct characters once, apart from rendering.
 */
#include "te_fx/generators/subtitles.hpp"

#include <algorithm>
#include <cstring>

#include <te_image/convert.hpp>
#include <te_image/size.hpp>

#include "common.hpp"

namespace te_fx::generators {

namespace {

using te_text::subtitles::Cue;

// Decodes one UTF-8 character at i (the parser has checked the encoding); returns its length.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, and the clamp on the next line keeps the loop from
  // reading past the end of the text.
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  len = std::min(len, s.size() - i);
  // The mask strips the length bits from the lead byte: for C3 A9, len is 2, C3 & 1F gives 3, and
  // 3 << 6 | 29 gives E9.
  cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Inverse of next_char: picks the shortest form by range, then writes six bits per continuation
// byte. E9 becomes C0 | 3 and 80 | 29, that is C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The file-style target of an anchor, in frame widths from the centre.
Point2 anchor_target(std::uint8_t anchor, std::uint32_t width, std::uint32_t height) {
  static constexpr double xs[3] = {-0.45, 0.0, 0.45};
  // Heights are in frame widths too, hence the aspect ratio. At 1920 x 1080 this is 0.5625 * 0.5 -
  // 0.05 = 0.23125, so anchor 8 (column 2, row 2) lands at (0.45, -0.23125).
  const double edge = static_cast<double>(height) / static_cast<double>(width) * 0.5 - 0.05;
  const std::uint8_t row = anchor / 3;
  return {xs[anchor % 3], row == 0 ? edge : row == 1 ? 0.0 : -edge};
}

}  // namespace

// The distinct characters of every cue, sorted by code point, control characters left out.
std::vector<std::string> face_sample(const te_text::subtitles::Subtitles& subtitles, std::size_t chunk_bytes) {
  std::vector<char32_t> chars;
  for (const Cue& cue : subtitles.cues()) {
    for (std::size_t i = 0; i < cue.text.size();) {
      char32_t cp = 0;
      i += next_char(cue.text, i, cp);
      if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
      chars.push_back(cp);
    }
  }
  // std::unique drops only adjacent duplicates, so the sort must come first. It also makes the
  // sample independent of cue order.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  // Cut at character boundaries so each piece stays within what one layout accepts.
  std::vector<std::string> pieces(1);
  for (char32_t cp : chars) {
    std::string one;
    append_utf8(one, cp);
    // Sizes are counted in encoded bytes, not characters, because the limit is in bytes.
    if (pieces.back().size() + one.size() > chunk_bytes) pieces.emplace_back();
    pieces.back() += one;
  }
  // A track with no printable characters gives no pieces at all, so faces() shapes nothing and its
  // list stays empty.
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::expected<std::unique_ptr<Subtitles>, GeneratorRefused> Subtitles::make(
    kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, te_text::layout::TextSpec spec,
    Motion motion, std::shared_ptr<const te_text::subtitles::Subtitles> cues, te_types::content::ContentHash source,
    bool use_file_style, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
    te_text::fonts::SharedCatalogue catalogue) {
  std::unique_ptr<Subtitles> s(new Subtitles());
  auto ok = s->admit("talvo.generator.subtitles", id, version, window, std::move(spec), std::move(motion), width,
                     height, format, std::move(catalogue));
  if (!ok) return std::unexpected(ok.error());
  s->source_ = source;
  // A null track becomes an empty one, so the other methods can dereference cues_ without a check.
  s->cues_ = cues ? std::move(cues) : std::make_shared<const te_text::subtitles::Subtitles>(std::vector<Cue>{});
  s->use_file_style_ = use_file_style;
  return s;
}

std::string Subtitles::debug() const {
  return fmt::format("Subtitles {{ id: {}, source: {}, cues: {}, .. }}", id_.to_string(), source_.to_string(),
                     cues_->cues().size());
}

const std::vector<te_text::fonts::FaceDescription>& Subtitles::faces() const {
  std::call_once(faces_once_, [this] {
    // A sample beyond one layout's limit goes in pieces; the faces are their union in order of
    // first use, so a file with thousands of distinct characters still lists its fonts.
    if (!sized()) return;
    for (const std::string& piece : face_sample(*cues_, te_text::layout::max_text_bytes)) {
      te_text::layout::TextSpec s = spec_;
      s.text = piece;
      auto shaped = te_text::layout::shape(s, width_, height_, *catalogue_);
      if (!shaped) {
        // One piece that fails to shape empties the whole list instead of leaving a partial union.
        // The return still completes the call_once, so the failure is remembered and not retried.
        faces_.clear();
        return;
      }
      for (const auto& face : shaped->faces) {
        if (std::find(faces_.begin(), faces_.end(), face) == faces_.end()) faces_.push_back(face);
      }
    }
  });
  return faces_;
}

void Subtitles::fingerprint(kernel::Fingerprinter& fp) const {
  feed_window(fp);
  // The source hash stands for the cue texts and timings, which are not fed one by one. The
  // file-style flag goes in as well because it changes how the same cues look.
  fp.bytes(source_.digest()).u64(use_file_style_ ? 1 : 0).bytes(primary_.digest.digest());
  feed_faces(faces(), fp);
  feed_tail(fp);
}

// Lays out and paints one cue with no reference to time, which is what lets render() keep the
// entry across frames; motion is applied later through the placement map. A failure at any stage
// gives nullopt, and that cue is skipped when drawing.
std::optional<Subtitles::Entry> Subtitles::build(const Cue& cue) const {
  te_text::layout::TextSpec s = spec_;
  s.text = cue.text;
  if (use_file_style_) {
    const auto& look = cue.look;
    if (look.bold) {
      // If no identity can be made for the bold face, the spec's own font stays in use.
      if (auto f = te_text::fonts::FontIdentity::make(s.font.family, 700, s.font.italic())) s.font = *f;
    }
    if (look.italic) {
      // Starts from s.font as the bold step left it, so a cue that is both bold and italic keeps
      // weight 700.
      if (auto f = te_text::fonts::FontIdentity::make(s.font.family, s.font.weight, true)) s.font = *f;
    }
    if (look.colour) s.colour = *look.colour;
    if (look.anchor && *look.anchor <= 8) {
      static constexpr double ax[3] = {0.0, 0.5, 1.0};
      static constexpr double ay[3] = {1.0, 0.5, 0.0};
      static constexpr te_text::layout::Align al[3] = {te_text::layout::Align::Left, te_text::layout::Align::Centre,
                                                       te_text::layout::Align::Right};
      // Uses the same column and row split as anchor_target and must stay in step with it: row 0
      // gives 1.0 here and the positive edge there.
      s.anchor = {ax[*look.anchor % 3], ay[*look.anchor / 3]};
      s.align = al[*look.anchor % 3];
    }
  }
  auto c = cut(s, width_, height_, *catalogue_, raster_, Layout::Render);
  if (!c) return std::nullopt;
  auto engraved = te_text::raster::engrave(c->shaped, *catalogue_);
  if (!engraved) return std::nullopt;
  auto picture = engraved->paint(engraved->glyph_count);
  if (!picture) return std::nullopt;
  return Entry{std::move(*picture), c->scale};
}

std::expected<kernel::Frame, kernel::ImageError> Subtitles::render(const kernel::Request& request) const {
  // A size the image layer refuses is the render's error, before any text work.
  if (!sized()) return empty(request);
  const auto local = inside(request.time);
  if (!local) return empty(request);
  const kernel::RationalTime t = *local;
  std::vector<std::size_t> active = cues_->active(t);
  if (active.empty()) return empty(request);
  // Only the latest cues are drawn: they lie on top, and a crafted file cannot make one render
  // lay out thousands.
  if (active.size() > max_drawn_cues) active.erase(active.begin(), active.end() - max_drawn_cues);

  // Held until return, because entries may refer straight to cached_, which another render could
  // otherwise replace in the middle of blending.
  std::lock_guard lock(mutex_);
  // The key is the list of cue positions after trimming, so a cue starting or ending forces a
  // rebuild of every drawn cue.
  const bool fresh = cached_for_ && *cached_for_ == active;
  std::vector<std::optional<Entry>> rebuilt;
  if (!fresh) {
    rebuilds_.fetch_add(1);
    rebuilt.reserve(active.size());
    // A failed build still takes a slot, which keeps entries[k] paired with active[k] below.
    for (std::size_t pos : active) rebuilt.push_back(build(cues_->cues()[pos]));
  }
  const auto& entries = fresh ? cached_ : rebuilt;
  last_cues_.store(active.size());

  auto size = te_image::size::Size::make(width_, height_);
  if (!size) return std::unexpected(size.error());
  // Blending reads the destination, so it has to start as transparent black and not as leftover
  // pool contents.
  auto result = request.pool.acquire_zeroed(kernel::PixelFormat::Rgba32F, *size);
  if (!result) return std::unexpected(result.error());
  const Point2 moved = motion_.position.sample(t);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!entries[k]) continue;
    const Entry& e = *entries[k];
    const Cue& cue = cues_->cues()[active[k]];
    Point2 target = moved;
    // A cue's own anchor replaces the animated position; cues without one follow the motion.
    if (use_file_style_ && cue.look.anchor && *cue.look.anchor <= 8) {
      target = anchor_target(*cue.look.anchor, width_, height_);
    }
    const auto map =
        placement_at(motion_, e.picture.left, e.picture.top, width_, height_, target.x, target.y, e.scale, t);
    auto placed = place(e.picture, width_, height_, kernel::PixelFormat::Rgba32F, map, request);
    if (!placed) return std::unexpected(placed.error());
    if (!placed->frame) continue;
    auto cpu = placed->frame->cpu();
    if (!cpu) return std::unexpected(cpu.error());
    // Source-over within the placed picture's reach; elsewhere the result stays as it is.
    const Reach& r = placed->reach;
    for (std::uint32_t y = 0; y < r.h; ++y) {
      auto src = (*cpu)->row_f32(0, y);
      if (!src) return std::unexpected(src.error());
      // The placed frame holds just the reach, so its row 0 maps to row r.y of the result and its
      // first pixel to column r.x.
      auto dst = result->row_f32_mut(0, r.y + y);
      if (!dst) return std::unexpected(dst.error());
      float* d = dst->data() + std::size_t{r.x} * 4;
      const float* s = src->data();
      for (std::uint32_t x = 0; x < r.w; ++x) {
        const float keep = 1.0f - s[x * 4 + 3];
        // Colour is premultiplied, so the source is added unscaled: 0.25 at alpha 0.25 over 1.0
        // gives 0.25 + 0.75 * 1.0 = 1.0. Alpha follows the same formula.
        for (int ch = 0; ch < 4; ++ch) d[x * 4 + ch] = s[x * 4 + ch] + keep * d[x * 4 + ch];
      }
    }
  }
  // Must follow the loop, which still reads active and, through entries, rebuilt. An error return
  // above leaves the earlier cache and its key in place as a matching pair.
  if (!fresh) {
    cached_for_ = std::move(active);
    cached_ = std::move(rebuilt);
  }
  // Blending is done in 32-bit float whatever the output format, and other formats are converted
  // once at the end, row by row.
  if (format_ == kernel::PixelFormat::Rgba32F) return std::move(*result).freeze(request.time);
  kernel::Frame composed = std::move(*result).freeze(request.time);
  auto out = request.pool.acquire(format_, *size);
  if (!out) return std::unexpected(out.error());
  std::vector<float> row(std::size_t{width_} * 4);
  for (std::uint32_t y = 0; y < height_; ++y) {
    if (auto rd = te_image::convert::read_rgba_row(composed, y, row); !rd) return std::unexpected(rd.error());
    if (auto wr = te_image::convert::write_rgba_row(*out, y, row); !wr) return std::unexpected(wr.error());
  }
  return std::move(*out).freeze(request.time);
}

}  // namespace te_fx::generators
