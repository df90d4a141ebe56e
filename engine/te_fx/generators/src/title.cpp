/*
 * Draws one fixed text, with layout and engraving done once and shared by rendering and the
 * fingerprint. Each render samples the reveal to find how many glyphs show, picks the full picture
 * or paints a partial one, and places it by the motion at the local time. The full picture is
 * painted on first need and then reused, so a title without a running reveal costs only placement
 * per frame.
 */
#include "te_fx/generators/title.hpp"

#include "common.hpp"

namespace te_fx::generators {

std::expected<std::unique_ptr<Title>, GeneratorRefused> Title::make(
    kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, te_text::layout::TextSpec spec,
    Motion motion, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
    te_text::fonts::SharedCatalogue catalogue) {
  std::unique_ptr<Title> t(new Title());
  auto ok = t->admit("talvo.generator.title", id, version, window, std::move(spec), std::move(motion), width, height,
                     format, std::move(catalogue));
  if (!ok) return std::unexpected(ok.error());
  return t;
}

std::string Title::debug() const {
  return fmt::format("Title {{ id: {}, spec: {{ text: {}, font: {} }}, .. }}", id_.to_string(),
                     detail::quoted(spec_.text), te_text::fonts::to_string(spec_.font));
}

// Runs on first use from either fingerprint() or render(); call_once makes concurrent callers wait
// for the one result. A layout failure leaves engraved empty for good, and render() then returns
// an empty frame.
const Drawn& Title::drawn() const {
  std::call_once(drawn_once_, [this] {
    drawn_ = Drawn{{}, std::nullopt, raster_};
    if (!sized()) return;
    auto c = cut(spec_, width_, height_, *catalogue_, raster_);
    if (!c) return;
    // Stored before engraving, so the fingerprint still lists the fonts if engraving yields
    // nothing.
    drawn_.faces = c->shaped.faces;
    drawn_.engraved = te_text::raster::engrave(c->shaped, *catalogue_);
    drawn_.scale = c->scale;
  });
  return drawn_;
}

const std::optional<te_text::raster::TextImage>& Title::still() const {
  std::call_once(still_once_, [this] {
    // Safe to nest, since drawn() uses its own once flag and never calls back into still().
    const Drawn& d = drawn();
    if (!d.engraved) return;
    paints_.fetch_add(1);
    still_ = d.engraved->paint(d.engraved->glyph_count);
  });
  return still_;
}

void Title::fingerprint(kernel::Fingerprinter& fp) const {
  feed_window(fp);
  fp.tag(spec_.text).bytes(primary_.digest.digest());
  feed_faces(drawn().faces, fp);
  feed_tail(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Title::render(const kernel::Request& request) const {
  // A size the image layer refuses is the render's error, before any text work.
  if (!sized()) return empty(request);
  const auto local = inside(request.time);
  if (!local) return empty(request);
  const kernel::RationalTime t = *local;
  const Drawn& d = drawn();
  if (!d.engraved) return empty(request);
  const std::uint32_t n = d.engraved->glyph_count;
  const std::uint32_t shown = visible_glyphs(n, motion_.reveal.sample(t));
  if (shown == 0) return empty(request);
  // Declared outside the branch because picture may point into it until present() has run.
  std::optional<te_text::raster::TextImage> partial;
  const te_text::raster::TextImage* picture = nullptr;
  if (shown == n) {
    if (const auto& s = still()) picture = &*s;
  } else {
    // Partial pictures are painted anew on each call and not cached; paints_ counts these together
    // with the single full paint.
    paints_.fetch_add(1);
    partial = d.engraved->paint(shown);
    if (partial) picture = &*partial;
  }
  if (picture == nullptr) return empty(request);
  const Point2 pos = motion_.position.sample(t);
  const auto map = placement_at(motion_, picture->left, picture->top, width_, height_, pos.x, pos.y, d.scale, t);
  return present(*picture, width_, height_, format_, map, request);
}

}  // namespace te_fx::generators
