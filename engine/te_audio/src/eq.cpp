/*
 * Filters audio through a chain of eight biquads per channel: a high pass, a low pass, two shelves
 * and four bells. The factory fixes the order of the sections, and coefficient sampling, the
 * settling estimate and processing all walk that same list. Filter memory lives only inside one
 * processing call, so each call starts from rest and relies on warm-up frames ahead of the wanted
 * output to settle. When a parameter is animated, coefficients are refreshed at multiples of 256
 * absolute samples; otherwise one set serves the whole call.
 */
#include "te_audio/eq.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include <te_time/numeric.hpp>

#include "effect_util.hpp"

namespace te_audio::eq {

using te_audio::dsp::Biquad;
using te_audio::effect::largest;
using te_audio::effect::smallest;

namespace {
// A Q of 1/√2 gives a second-order low or high pass its maximally flat response, with no resonant
// bump at the cut-off.
constexpr double half_sqrt2 = 0.7071067811865476;
Animated<double> fixed(double v) { return Animated<double>::fixed(v); }
}  // namespace

// Cuts at frequency 0 and gains of 0 resolve to identity sections, so the defaults leave the sound
// unchanged.
EqBands EqBands::defaults() {
  return EqBands{fixed(0), fixed(0), fixed(0), fixed(0), fixed(0), fixed(0),
                 {fixed(0), fixed(0), fixed(0), fixed(0)},
                 {fixed(0), fixed(0), fixed(0), fixed(0)},
                 {fixed(1), fixed(1), fixed(1), fixed(1)}};
}

// Zero is the off switch: a cut at 0 or below, or a shelf or bell with gain exactly 0, becomes an
// identity filter. The section still fills its place in the chain, because process() pairs old
// filters with new coefficients by index.
Biquad Section::coefficients(const te_time::time::RationalTime& time, double rate) const {
  const double f = freq.sample(time), g = gain.sample(time), qq = q.sample(time);
  switch (shape) {
    case Shape::HighPass: return f > 0 ? Biquad::high_pass(f, qq, rate) : Biquad::identity();
    case Shape::LowPass: return f > 0 ? Biquad::low_pass(f, qq, rate) : Biquad::identity();
    case Shape::LowShelf: return g != 0 ? Biquad::low_shelf(f, g, qq, rate) : Biquad::identity();
    case Shape::HighShelf: return g != 0 ? Biquad::high_shelf(f, g, qq, rate) : Biquad::identity();
    case Shape::Bell: return g != 0 ? Biquad::peaking(f, g, qq, rate) : Biquad::identity();
  }
  // Reached only if shape holds a value outside the enumerators.
  return Biquad::identity();
}

std::expected<Eq, te_audio::effect::VersionRefused> Eq::make(te_types::id::NodeId id, std::uint32_t version,
                                                             te_types::channels::ChannelLayout channels,
                                                             te_time::sample_rate::SampleRate rate, EqBands b) {
  if (version != te_audio::effect::effect_version)
    return std::unexpected(te_audio::effect::VersionRefused{version, te_audio::effect::effect_version});
  std::vector<Section> s;
  // The two cuts have no gain, so a fixed 0 fills the field; coefficients() ignores it for these
  // shapes.
  s.push_back({Shape::HighPass, b.low_cut, fixed(0), fixed(half_sqrt2)});
  s.push_back({Shape::LowPass, b.high_cut, fixed(0), fixed(half_sqrt2)});
  s.push_back({Shape::LowShelf, b.low_shelf_freq, b.low_shelf_gain, fixed(half_sqrt2)});
  s.push_back({Shape::HighShelf, b.high_shelf_freq, b.high_shelf_gain, fixed(half_sqrt2)});
  for (std::size_t i = 0; i < 4; ++i) s.push_back({Shape::Bell, b.band_freq[i], b.band_gain[i], b.band_q[i]});
  // The sections took copies of the animated values above, so b may be moved from only at this
  // point.
  return Eq(id, channels, rate, std::move(s), std::move(b));
}

// Shapes are not hashed: make() pushes them in one fixed order, so the position of a section
// already implies its shape.
void Eq::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(1);
  for (const auto& s : sections_) {
    s.freq.fingerprint(fp);
    s.gain.fingerprint(fp);
    s.q.fingerprint(fp);
  }
  fp.u64(channels_.channel_count()).u64(rate_.value);
}

std::vector<Biquad> Eq::cascade(std::int64_t index, const te_time::time::RationalTime& fallback, double rate) const {
  const auto t = te_audio::detail::time_at(rate_, index, fallback);
  std::vector<Biquad> out;
  out.reserve(sections_.size());
  for (const auto& s : sections_) out.push_back(s.coefficients(t, rate));
  return out;
}

// Takes the slowest single section at its extreme settings, not the sum over the chain.
std::size_t Eq::warmup() const {
  const double rate = rate_.value;
  std::size_t need = 0;
  for (const auto& s : sections_) {
    // Cuts and boosts count alike: a gain moving between -6 and 3 is judged as 6.
    const double g = std::max(std::fabs(largest(s.gain)), std::fabs(smallest(s.gain)));
    const double q = largest(s.q);
    const double fmin = smallest(s.freq), fmax = largest(s.freq);
    // The lowest frequency stands for the longest ringing. If the animation touches 0, where a cut
    // is off, the highest frequency is used instead.
    const double f = fmin > 0 ? fmin : fmax;
    std::size_t part = 0;
    switch (s.shape) {
      case Shape::LowShelf: if (g > 0) part = Biquad::settling(Biquad::low_shelf(f, g, q, rate)); break;
      case Shape::HighShelf: if (g > 0) part = Biquad::settling(Biquad::high_shelf(f, g, q, rate)); break;
      case Shape::Bell: if (g > 0) part = Biquad::settling(Biquad::peaking(f, g, q, rate)); break;
      case Shape::HighPass:
      case Shape::LowPass:
        // A low pass at the same frequency and Q has the same poles.
        if (fmax > 0) part = Biquad::settling(Biquad::high_pass(f, q, rate));
        break;
    }
    need = std::max(need, part);
  }
  // The estimate is capped at a tenth of a second, 4800 frames at 48000 Hz.
  return std::min(need, te_time::numeric::saturating_cast<std::size_t>(rate * 0.1));
}

std::expected<te_audio::block::AudioBlock, te_audio::error::AudioError> Eq::process(
    const te_audio::effect::ProcessSpan& sp) const {
  try {
    const auto ch = static_cast<std::uint16_t>(channels_.channel_count());
    const std::size_t n = sp.warmup + sp.frames;
    if (auto ok = te_audio::detail::check_span(sp, ch, n); !ok) return std::unexpected(ok.error());
    auto out = sp.pool.acquire(ch, sp.frames);
    if (!out) return std::unexpected(out.error());
    const double rate = rate_.value;
    // Absolute index of the first input frame: start 1000 with 300 warm-up frames gives 700.
    const std::int64_t s0 = sp.start - static_cast<std::int64_t>(sp.warmup);
    const bool animated = std::any_of(sections_.begin(), sections_.end(), [](const Section& s) {
      return !s.freq.is_static() || !s.gain.is_static() || !s.q.is_static();
    });
    // Each channel gets its own copy of the chain, since the filters carry memory from sample to
    // sample.
    std::vector<std::vector<Biquad>> state(ch, cascade(s0, sp.time, rate));
    for (std::size_t k = 0; k < n;) {
      // From 700 the first animated run is 68 frames, up to 768, and the next ends at 1024. Later
      // refreshes thus fall on the same absolute samples however the audio is cut into blocks.
      const std::size_t m = animated ? te_audio::detail::run_length(s0 + static_cast<std::int64_t>(k), n - k) : n;
      if (k > 0) {
        // New coefficients go into the existing filters; replacing the filters would drop their
        // memory in the middle of the signal.
        const auto next = cascade(s0 + static_cast<std::int64_t>(k), sp.time, rate);
        for (auto& chain : state)
          for (std::size_t i = 0; i < chain.size(); ++i) chain[i].take_coefficients(next[i]);
      }
      for (std::size_t c = 0; c < ch; ++c) {
        const float* in = sp.input.plane_ptr(c);
        float* o = out->plane_ptr(c);
        auto& chain = state[c];
        for (std::size_t j = k; j < k + m; ++j) {
          double y = in[j];
          for (auto& b : chain) y = b.step(y);
          // Warm-up frames pass through the filters but are not stored.
          if (j >= sp.warmup) o[j - sp.warmup] = static_cast<float>(y);
        }
      }
      k += m;
    }
    return std::move(*out).freeze(sp.time);
  } catch (const std::bad_alloc&) {
    // The exception carries no size, so 0 bytes are reported.
    return std::unexpected(te_audio::error::AudioError(te_audio::error::OutOfMemory{0}));
  }
}

}  // namespace te_audio::eq
