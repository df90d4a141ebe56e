/*
 * Spells the requested frame number as a timecode, clock, frame count or seconds, and draws that
 * text. The frame and offset are added with saturation, turned into text by integer arithmetic,
 * then laid out, engraved, painted and placed. As the text changes with the frame, rendering keeps
 * no picture between calls. The counter takes its value from the request's frame number, while
 * reveal and position are sampled at the local time. Fonts are listed from a fixed sample text, so
 * the fingerprint does not depend on the frame.
 */
#include "te_fx/generators/timecode.hpp"

#include <limits>

#include <te_time/rational.hpp>
#include <te_time/timecode.hpp>

#include "common.hpp"

namespace te_fx::generators {

namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? i64_max : i64_min;
  return r;
}

std::int64_t saturate(__int128 v) {
  if (v > i64_max) return i64_max;
  if (v < i64_min) return i64_min;
  return static_cast<std::int64_t>(v);
}

// f x den x 1000 / num, truncated towards zero. The product can leave even 128 bits (den is
// 64-bit unsigned), so every step is checked and an overflow saturates at the sign's end.
std::int64_t milliseconds(std::int64_t f, std::int64_t num, std::uint64_t den) {
  // A zero rate has no duration per frame; returning here also avoids the division by zero below.
  if (num == 0) return 0;
  const bool negative = (f < 0) != (num < 0);
  const auto extreme = [&] { return negative ? i64_min : i64_max; };
  __int128 p = 0;
  if (__builtin_mul_overflow(static_cast<__int128>(f), static_cast<__int128>(1000), &p)) return extreme();
  // Past 2^127 the quotient exceeds 2^64 whatever num is, so saturating is exact.
  if (__builtin_mul_overflow(p, static_cast<__int128>(den), &p)) return extreme();
  // At 30000/1001, frame 100 gives 100 * 1000 * 1001 / 30000 = 3336 ms, with the remainder
  // dropped. Multiplying before dividing keeps the precision.
  return saturate(p / static_cast<__int128>(num));
}

std::string two(std::uint64_t v) { return fmt::format("{:02}", v); }

// Hours are padded to two digits but do not wrap at 24. 3723004 ms gives 01:02:03.004.
std::string clock_text(std::int64_t ms) {
  std::string out;
  std::uint64_t m = static_cast<std::uint64_t>(ms);
  if (ms < 0) {
    out.push_back('-');
    // Negating in unsigned arithmetic is defined even for i64_min, whose magnitude does not fit in
    // a signed 64-bit value.
    m = 0 - m;
  }
  out += fmt::format("{:02}:{:02}:{:02}.{:03}", m / 3600000, m / 60000 % 60, m / 1000 % 60, m % 1000);
  return out;
}

std::string seconds_text(std::int64_t ms) {
  const std::int64_t c = ms / 10;
  // Hundredths are truncated towards zero, so -9 to -1 ms become 0 and print as 0.00 without a
  // minus sign. -1234 ms gives c = -123 and prints -1.23.
  if (ms < -9) {
    const std::uint64_t m = 0 - static_cast<std::uint64_t>(c);
    return fmt::format("-{}.{:02}", m / 100, m % 100);
  }
  const std::uint64_t m = static_cast<std::uint64_t>(c);
  return fmt::format("{}.{:02}", m / 100, m % 100);
}

// Gives nullopt when the rate or the frame cannot be expressed as a timecode, and spelling() then
// falls back to the plain frame number.
std::optional<std::string> timecode_text(std::int64_t f, std::int64_t num, std::uint64_t den, bool drop) {
  // The rational takes a signed denominator, so a larger value would turn negative in the cast
  // below.
  if (den > static_cast<std::uint64_t>(i64_max)) return std::nullopt;
  auto rate = te_time::rational::Rational::make(num, static_cast<std::int64_t>(den));
  if (!rate) return std::nullopt;
  auto tc = te_time::timecode::Timecode::from_frame(f, *rate, drop);
  if (!tc) return std::nullopt;
  // The separator before the frames follows the flag in the resulting timecode, not the drop
  // argument: a semicolon for drop-frame, a colon otherwise.
  return fmt::format("{}{}:{}:{}{}{}", tc->negative ? "-" : "", two(tc->hours), two(tc->minutes), two(tc->seconds),
                     tc->drop_frame ? ';' : ':', two(tc->frames));
}

}  // namespace

std::string spelling(Counter counter, std::int64_t frame, std::int64_t offset, std::int64_t num, std::uint64_t den,
                     bool drop_frame) {
  const std::int64_t f = saturating_add(frame, offset);
  switch (counter) {
    case Counter::Timecode:
      if (auto text = timecode_text(f, num, den, drop_frame)) return *text;
      return fmt::format("{}", f);
    case Counter::Clock: return clock_text(milliseconds(f, num, den));
    case Counter::Frames: return fmt::format("{}", f);
    case Counter::Seconds: return seconds_text(milliseconds(f, num, den));
  }
  // Reached only if counter matches none of the cases, since each of them returns.
  return fmt::format("{}", f);
}

std::expected<std::unique_ptr<Timecode>, GeneratorRefused> Timecode::make(
    kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, std::int64_t rate_num,
    std::uint64_t rate_den, Counter counter, std::int64_t offset, bool drop_frame, te_text::layout::TextSpec spec,
    Motion motion, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
    te_text::fonts::SharedCatalogue catalogue) {
  std::unique_ptr<Timecode> t(new Timecode());
  auto ok = t->admit("talvo.generator.timecode", id, version, window, std::move(spec), std::move(motion), width,
                     height, format, std::move(catalogue));
  if (!ok) return std::unexpected(ok.error());
  t->num_ = rate_num;
  t->den_ = rate_den;
  t->offset_ = offset;
  // Drop-frame is kept only for exactly 30000/1001 and 60000/1001. At 25/1 the request is ignored,
  // and because the fingerprint reads drop_, it hashes the same as if it had not been made.
  t->drop_ = drop_frame && rate_den == 1001 && (rate_num == 30000 || rate_num == 60000);
  t->counter_ = counter;
  return t;
}

std::string Timecode::debug() const {
  return fmt::format("Timecode {{ id: {}, counter: {}, offset: {}, .. }}", id_.to_string(),
                     detail::quoted(counter_word(counter_)), offset_);
}

std::string Timecode::spelling(std::int64_t frame) const {
  return generators::spelling(counter_, frame, offset_, num_, den_, drop_);
}

const std::vector<te_text::fonts::FaceDescription>& Timecode::faces() const {
  std::call_once(faces_once_, [this] {
    if (!sized()) return;
    te_text::layout::TextSpec s = spec_;
    s.text = std::string(sample);
    // If the sample cannot be shaped, the list stays empty for the object's lifetime, as call_once
    // does not run again.
    if (auto shaped = te_text::layout::shape(s, width_, height_, *catalogue_)) faces_ = shaped->faces;
  });
  return faces_;
}

void Timecode::fingerprint(kernel::Fingerprinter& fp) const {
  feed_window(fp);
  // A denominator beyond i64 is fed as its bit pattern, which still tells rates apart.
  fp.i64(num_).i64(static_cast<std::int64_t>(den_));
  // The settings that determine the text are fed, not the text itself, so a change of counter or
  // offset changes the fingerprint.
  fp.tag(counter_word(counter_)).i64(offset_).u64(drop_ ? 1 : 0);
  fp.bytes(primary_.digest.digest());
  feed_faces(faces(), fp);
  feed_tail(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Timecode::render(const kernel::Request& request) const {
  // A size the image layer refuses is the render's error, before any text work.
  if (!sized()) return empty(request);
  const auto local = inside(request.time);
  if (!local) return empty(request);
  te_text::layout::TextSpec s = spec_;
  s.text = spelling(request.frame);
  auto c = cut(s, width_, height_, *catalogue_, raster_, Layout::Render);
  if (!c) return empty(request);
  auto engraved = te_text::raster::engrave(c->shaped, *catalogue_);
  if (!engraved) return empty(request);
  const kernel::RationalTime t = *local;
  // The reveal limits how many glyphs are painted, while layout has already used the whole text,
  // so glyphs do not shift as more appear.
  const std::uint32_t shown = visible_glyphs(engraved->glyph_count, motion_.reveal.sample(t));
  if (shown == 0) return empty(request);
  auto picture = engraved->paint(shown);
  if (!picture) return empty(request);
  const Point2 pos = motion_.position.sample(t);
  const auto map = placement_at(motion_, picture->left, picture->top, width_, height_, pos.x, pos.y, c->scale, t);
  return present(*picture, width_, height_, format_, map, request);
}

}  // namespace te_fx::generators
