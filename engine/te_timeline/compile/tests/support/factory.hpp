/*
 * Supplies nodes simple enough that a test can work out each pixel and sample by hand. TestFactory
 * answers each request of the compiler by filling in a Picture or a Sound, whose behaviour lies in
 * its fields and a stored function, and notes the request for later checks. Pictures travel as
 * premultiplied Rgba32F, and input 0 is the lower or outgoing picture while input 1 is the upper,
 * incoming or matte one. Set the public switches and maps before compiling, since they are read
 * without the lock, and read the recorded lists once compiling has finished.
 */
#pragma once
// A node factory for tests, the dump tool and the benchmark: solid-colour sources keyed by clip
// id, pass-through effects recording their requests, an "over" composite, a summing mix, a
// progress-weighted transition, an alpha or luma matte, and a switch answering a missing
// capability (or a refusal) for chosen effect ids.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "te_image/convert.hpp"
#include "te_image/rows.hpp"
#include "te_timeline/compile/records.hpp"

namespace te_timeline::compile::testing {

using te_graph::node::AudioNode;
using te_graph::node::ProcessContext;
using te_graph::node::RenderContext;
using te_graph::node::VideoNode;
using te_image::frame::Frame;
using te_types::fingerprint::Fingerprinter;
using Rgba = te_image::generator::Rgba;

// Ticks times the length of one tick, den / num: 10 ticks at 25/1 give 10 * 1 / 25 = 0.4 s.
inline double seconds(const RationalTime& t) {
  return static_cast<double>(t.ticks) * static_cast<double>(t.rate.den()) / static_cast<double>(t.rate.num());
}

// The weight of the incoming side, held at 0 before the join and at 1 after it. With a start of
// 0.8 s and a duration of 0.4 s, the time 0.92 s gives 0.12 / 0.4 = 0.3.
inline double progress(const Join& j, const RationalTime& t) {
  const double d = seconds(j.duration);
  // Avoids a division by zero; a join without length counts as already finished.
  if (d <= 0) return 1.0;
  return std::clamp((seconds(t) - seconds(j.start)) / d, 0.0, 1.0);
}

inline double value_at(const Animated<double>& a, const RationalTime& t) { return a.sample(t); }

// One picture node: a kind, an id, an input count and what it does per pixel.
class Picture final : public VideoNode {
 public:
  using Pixel = te_image::rows::HubPixel;
  // For a node with inputs: the output pixel from the inputs' pixels at that time.
  using Combine = std::function<Pixel(const std::vector<Pixel>&, const RationalTime&)>;

  std::string kind;
  NodeId node_id;
  std::uint32_t inputs = 0;
  te_image::size::Size size{};  // of a source
  Rgba fill{};                  // of a source (straight colour)
  // Must be set on every node that has inputs, because render calls it without a check; sources
  // leave it empty.
  Combine combine;
  double parameter = 0;  // fingerprinted

  std::string debug() const override { return kind; }
  NodeId id() const override { return node_id; }
  std::string_view kind_name() const override { return kind; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override {
    // Fill and size have meaning for sources only, so a node with inputs contributes just its
    // parameter.
    if (inputs > 0) return fp.f64(parameter);
    return fp.f64(fill.r).f64(fill.g).f64(fill.b).f64(fill.a).f64(parameter).u64(size.width).u64(size.height);
  }
  std::uint32_t input_count() const override { return inputs; }
  te_graph::residency::Residency residency() const override { return te_graph::residency::Residency::Cpu; }
  te_graph::format::FormatSet accepts() const override { return te_graph::format::FormatSet::of({PixelFormat::Rgba32F}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>,
                                                  te_graph::format::FormatSet) const override {
    return PixelFormat::Rgba32F;
  }
  // A source paints its fill; any other node runs combine on each pixel of its inputs. The first
  // input decides the size and the timestamp of the output, whereas combine is given the time of
  // the request.
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override {
    if (inputs == 0) {
      auto buf = ctx.pool.acquire(PixelFormat::Rgba32F, size);
      if (!buf) return std::unexpected(GraphError(buf.error()));
      std::vector<float> row(std::size_t{size.width} * 4);
      for (std::uint32_t x = 0; x < size.width; ++x) {
        // The fill is straight colour and frames are premultiplied, so each colour is multiplied
        // by alpha: {1, 1, 1, 0.25} is stored as 0.25 in all four channels. One row is built and
        // written to every line.
        row[4 * x] = fill.r * fill.a;
        row[4 * x + 1] = fill.g * fill.a;
        row[4 * x + 2] = fill.b * fill.a;
        row[4 * x + 3] = fill.a;
      }
      for (std::uint32_t y = 0; y < size.height; ++y) {
        if (auto w = te_image::convert::write_rgba_row(*buf, y, row); !w) return std::unexpected(GraphError(w.error()));
      }
      return std::move(*buf).freeze(ctx.time);
    }
    const Frame& first = ctx.inputs[0].current();
    const auto at = ctx.time;
    // Only one or two inputs are handled: any count other than 1 takes the second branch and reads
    // inputs[1].
    auto out = inputs == 1 ? te_image::rows::map_rows<1>({&first}, PixelFormat::Rgba32F, first.size(), first.pts(), ctx.pool,
                                        [&](const Pixel& a) { return combine({a}, at); })
                           : te_image::rows::map_rows<2>({&first, &ctx.inputs[1].current()}, PixelFormat::Rgba32F,
                                                         first.size(), first.pts(), ctx.pool,
                                                         [&](const Pixel& a, const Pixel& b) {
                                                           return combine({a, b}, at);
                                                         });
    if (!out) return std::unexpected(GraphError(out.error()));
    return *out;
  }
};

// One sound node. A source writes its level inside its timeline range and silence outside it;
// every other node sums its inputs, each weighted.
class Sound final : public AudioNode {
 public:
  using Weights = std::function<std::vector<double>(std::int64_t position)>;  // per input

  std::string kind;
  NodeId node_id;
  std::uint32_t inputs = 0;
  // Two bits set, so two channels unless the factory chooses another layout.
  ChannelLayout layout = ChannelLayout::from_mask(0b11);
  float level = 0;            // of a source
  std::int64_t first = 0;     // of a source: its range in samples
  std::int64_t end = 0;
  // When set, this wins over `fixed`. It must return at least one weight for each input, as
  // process indexes the result by input.
  Weights weights;            // per sample; none: `fixed`
  std::vector<double> fixed;  // per input, when nothing varies over time; empty: every input at 1

  std::string debug() const override { return kind; }
  NodeId id() const override { return node_id; }
  std::string_view kind_name() const override { return kind; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override {
    return fp.f64(level).u64(static_cast<std::uint64_t>(first)).u64(static_cast<std::uint64_t>(end));
  }
  std::uint32_t input_count() const override { return inputs; }
  ChannelLayout channels() const override { return layout; }
  std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const override {
    const auto ch = static_cast<std::uint16_t>(layout.channel_count());
    // Starts from silence because the branch with fixed weights adds into the block instead of
    // assigning.
    auto b = ctx.pool.acquire_silent(ch, ctx.frames);
    if (!b) return std::unexpected(GraphError(b.error()));
    if (inputs == 0) {
      for (std::size_t k = 0; k < ctx.frames; ++k) {
        const std::int64_t at = ctx.start + static_cast<std::int64_t>(k);
        // The end is exclusive: with a range of 0 to 19200, sample 19199 has the level and sample
        // 19200 is silent.
        const float v = at >= first && at < end ? level : 0.0f;
        for (std::size_t c = 0; c < ch; ++c) b->plane_ptr(c)[k] = v;
      }
    } else if (weights) {
      for (std::size_t k = 0; k < ctx.frames; ++k) {
        const auto w = weights(ctx.start + static_cast<std::int64_t>(k));
        for (std::size_t c = 0; c < ch; ++c) {
          double sum = 0;
          for (std::size_t i = 0; i < ctx.inputs.size(); ++i) {
            const auto& in = ctx.inputs[i];
            // An input with fewer channels repeats its last one, so a mono input feeds both sides
            // of a stereo output. Inputs begin with ctx.warmup extra samples; skipping them lines
            // up index k with ctx.start + k.
            sum += w[i] * in.plane_ptr(std::min<std::size_t>(c, in.channels - 1u))[ctx.warmup + k];
          }
          b->plane_ptr(c)[k] = static_cast<float>(sum);
        }
      }
    } else {
      for (std::size_t i = 0; i < ctx.inputs.size(); ++i) {
        const auto& in = ctx.inputs[i];
        // An empty list means unity, which makes a sound effect with its single input a plain
        // pass-through.
        const float w = fixed.empty() ? 1.0f : static_cast<float>(fixed[i]);
        for (std::size_t c = 0; c < ch; ++c) {
          const float* src = in.plane_ptr(std::min<std::size_t>(c, in.channels - 1u)) + ctx.warmup;
          float* dst = b->plane_ptr(c);
          for (std::size_t k = 0; k < ctx.frames; ++k) dst[k] += w * src[k];
        }
      }
    }
    return std::move(*b).freeze(ctx.time);
  }
};

struct Asked {
  std::string operation;
  NodeId identity;
};

// The request methods are const, yet they record, hence the mutable lists and their mutex. Only
// note and count take the lock; a test that reads a list directly must do so when no compile is
// running.
class TestFactory final : public NodeFactory {
 public:
  std::map<ClipId, Rgba> colours;         // source colours; others are grey
  std::map<ClipId, float> levels;         // sound source levels; others 0.5
  std::set<EffectId> lacking;             // effects answered with a missing capability
  std::set<EffectId> refusing;            // effects answered with a refusal
  bool refuse_nested_sound = false;       // as the real factory does
  bool record = true;                     // keep every request (off for the benchmark)
  bool throws = false;                    // picture sources throw, as a faulty factory might

  mutable std::mutex m;
  mutable std::vector<Asked> asked;
  mutable std::vector<EffectRequest> effects;
  mutable std::vector<SourceRequest<VideoMedia>> video_sources;
  mutable std::vector<SourceRequest<AudioMedia>> audio_sources;
  mutable std::vector<AudioMixRequest> mixes;

  std::size_t count(std::string_view operation) const {
    std::lock_guard g(m);
    return static_cast<std::size_t>(
        std::count_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.operation == operation; }));
  }

  // The request is noted before the optional throw, so a test can still see that it was made. A
  // nested sequence, or media without picture details, takes the size of the profile; media that
  // has them takes its own.
  Made<VideoNodeRef> video_source(const SourceRequest<VideoMedia>& r) const override {
    note("video_source", r.identity, [&] { video_sources.push_back(r); });
    if (throws) throw std::runtime_error("zepsuty dekoder");
    auto n = std::make_shared<Picture>();
    n->kind = "test.source";
    n->node_id = r.identity;
    n->size = r.profile->size;
    if (const auto* s = std::get_if<MediaSource>(&r.media); s && s->source->summary.video) {
      n->size = s->source->summary.video->size;
    }
    auto c = colours.find(r.clip);
    n->fill = c == colours.end() ? Rgba{0.5f, 0.5f, 0.5f, 1.0f} : c->second;
    // Puts the nested graph's node count into the fingerprint, so nesting a graph with a different
    // number of nodes changes this source's fingerprint.
    if (const auto* nested = std::get_if<NestedVideo>(&r.media)) n->parameter = static_cast<double>(nested->graph->nodes.size());
    return n;
  }
  Made<VideoNodeRef> video_effect(const EffectRequest& r) const override {
    // Recorded before the refusal is looked up, so refused requests appear in the list too.
    note("video_effect", r.identity, [&] { effects.push_back(r); });
    if (auto e = refusal(r.instance.id)) return std::unexpected(*e);
    return pass("test.effect", r.identity);
  }
  Made<VideoNodeRef> video_transition(const VideoTransitionRequest& r) const override {
    note("video_transition", r.identity);
    auto n = std::make_shared<Picture>();
    n->kind = "test.transition";
    n->node_id = r.identity;
    n->inputs = 2;
    // The join is copied into the function, because the node may be evaluated long after the
    // request is gone. Weight 0 shows input 0 alone and weight 1 shows input 1 alone.
    n->combine = [j = r.join](const std::vector<Picture::Pixel>& p, const RationalTime& t) {
      const float w = static_cast<float>(progress(j, t));
      Picture::Pixel out{};
      for (int c = 0; c < 4; ++c) out[c] = p[0][c] * (1.0f - w) + p[1][c] * w;
      return out;
    };
    return n;
  }
  Made<VideoNodeRef> video_opacity(const VideoOpacityRequest& r) const override {
    note("video_opacity", r.identity);
    return scale("test.opacity", r.identity, r.opacity);
  }
  Made<VideoNodeRef> video_matte(const VideoMatteRequest& r) const override {
    note("video_matte", r.identity);
    auto n = std::make_shared<Picture>();
    n->kind = "test.matte";
    n->node_id = r.identity;
    n->inputs = 2;
    n->combine = [matte = r.matte](const std::vector<Picture::Pixel>& p, const RationalTime&) {
      // The matte's pixel is premultiplied, so its luma already includes its alpha: white at alpha
      // 0.25 gives 0.25 by either kind. Scaling all four channels by k keeps the result
      // premultiplied.
      float k = matte.kind == model::MatteKind::Alpha ? p[1][3]
                                                      : 0.2126f * p[1][0] + 0.7152f * p[1][1] + 0.0722f * p[1][2];
      if (matte.invert) k = 1.0f - k;
      return Picture::Pixel{p[0][0] * k, p[0][1] * k, p[0][2] * k, p[0][3] * k};
    };
    return n;
  }
  Made<VideoNodeRef> video_clip_mask(const VideoClipMaskRequest& r) const override {
    note("video_clip_mask", r.identity);
    return pass("test.clip-mask", r.identity);
  }
  Made<VideoNodeRef> video_masked(const VideoMaskedRequest& r) const override {
    note("video_masked", r.identity);
    auto n = std::make_shared<Picture>();
    n->kind = "test.masked";
    n->node_id = r.identity;
    n->inputs = 2;
    // Takes input 1 whole and ignores input 0, so masks shape the graph in these tests but never
    // the pixels.
    n->combine = [](const std::vector<Picture::Pixel>& p, const RationalTime&) { return p[1]; };
    return n;
  }
  // Over, premultiplied: the track picture weighted by the track's opacity over what is below.
  Made<VideoNodeRef> video_composite(const VideoCompositeRequest& r) const override {
    note("video_composite", r.identity);
    // With nothing underneath, going over transparent black comes down to scaling by the opacity.
    if (r.inputs == 1) return scale("test.composite", r.identity, r.opacity);
    auto n = std::make_shared<Picture>();
    n->kind = "test.composite";
    n->node_id = r.identity;
    n->inputs = 2;
    n->combine = [o = r.opacity](const std::vector<Picture::Pixel>& p, const RationalTime& t) {
      const float k = static_cast<float>(value_at(o, t));
      // The opacity weakens the coverage as well as the colour. A top pixel of blue 0.25 and alpha
      // 0.25 at opacity 1 leaves 0.75 of what is below; at opacity 0.5 it leaves 0.875.
      const float a = p[1][3] * k;
      Picture::Pixel out{};
      for (int c = 0; c < 4; ++c) out[c] = p[1][c] * k + p[0][c] * (1.0f - a);
      return out;
    };
    return n;
  }
  Made<AudioNodeRef> audio_source(const SourceRequest<AudioMedia>& r) const override {
    note("audio_source", r.identity, [&] { audio_sources.push_back(r); });
    auto n = std::make_shared<Sound>();
    n->kind = "test.sound";
    n->node_id = r.identity;
    if (const auto* s = std::get_if<MediaSource>(&r.media)) {
      // One channel only when the summary says exactly 1; other counts and a missing summary give
      // two.
      n->layout = s->source->summary.audio && s->source->summary.audio->channels == 1 ? ChannelLayout::from_mask(0b100)
                                                                                       : ChannelLayout::from_mask(0b11);
    } else {
      if (refuse_nested_sound) return std::unexpected(CompileError(failure::Factory{"zagnieżdżony dźwięk"}));
      const auto& g = *std::get<NestedAudio>(r.media).graph;
      n->layout = g.channels(g.output);
    }
    auto l = levels.find(r.clip);
    n->level = l == levels.end() ? 0.5f : l->second;
    const auto rate = te_time::rational::Rational::constant(r.profile->sample_rate, 1);
    // Start and exclusive end are rounded separately to the nearest sample, so clips that meet at
    // one time also meet at one sample, without gap or overlap. Ten frames at 25 per second from 0
    // become samples 0 to 19200 at 48 kHz.
    auto a = r.range.start.rescaled_to_rounded(rate, te_time::time::Rounding::Nearest);
    auto e = r.range.end_exclusive();
    if (!a || !e) return std::unexpected(CompileError(failure::Factory{"zakres"}));
    auto b = e->rescaled_to_rounded(rate, te_time::time::Rounding::Nearest);
    if (!b) return std::unexpected(CompileError(failure::Factory{"zakres"}));
    n->first = a->ticks;
    n->end = b->ticks;
    return n;
  }
  Made<AudioNodeRef> audio_effect(const EffectRequest& r) const override {
    note("audio_effect", r.identity, [&] { effects.push_back(r); });
    if (auto e = refusal(r.instance.id)) return std::unexpected(*e);
    auto n = std::make_shared<Sound>();
    n->kind = "test.audio-effect";
    n->node_id = r.identity;
    n->inputs = 1;
    // The request must carry a channel layout here; it is dereferenced unchecked.
    n->layout = *r.channels;
    return n;
  }
  Made<AudioNodeRef> audio_transition(const AudioTransitionRequest& r) const override {
    note("audio_transition", r.identity);
    auto n = std::make_shared<Sound>();
    n->kind = "test.crossfade";
    n->node_id = r.identity;
    n->inputs = 2;
    n->layout = r.channels;
    const double rate = r.profile->sample_rate;
    // The same ramp as progress(), taken from a sample position. For a join starting at 0.8 s and
    // lasting 0.2 s, sample 43200 at 48 kHz is 0.9 s, so both weights are 0.5.
    n->weights = [j = r.join, rate](std::int64_t at) {
      const double t = static_cast<double>(at) / rate;
      const double d = seconds(j.duration);
      const double w = d <= 0 ? 1.0 : std::clamp((t - seconds(j.start)) / d, 0.0, 1.0);
      return std::vector<double>{1.0 - w, w};
    };
    return n;
  }
  Made<AudioNodeRef> audio_mix(const AudioMixRequest& r) const override {
    note("audio_mix", r.identity, [&] { mixes.push_back(r); });
    auto n = std::make_shared<Sound>();
    // A single input without gains gets a kind of its own, which lets tests tell a level control
    // from a real mix.
    n->kind = r.inputs == 1 && r.gains.empty() ? "test.fader" : "test.mix";
    n->node_id = r.identity;
    n->inputs = r.inputs;
    n->layout = r.channels;
    const double rate = r.profile->sample_rate;
    // all_of is true for an empty list, so without gains the level alone decides.
    const bool still = r.level.is_static() &&
                       std::all_of(r.gains.begin(), r.gains.end(), [](const auto& g) { return g.is_static(); });
    if (still) {
      // Each weight is level times gain, and inputs beyond the list of gains keep the bare level:
      // level 0.5 with gains {0.5} on two inputs gives {0.25, 0.5}.
      n->fixed.assign(r.inputs, *r.level.static_value());
      for (std::size_t i = 0; i < r.gains.size() && i < n->fixed.size(); ++i) n->fixed[i] *= *r.gains[i].static_value();
      return n;
    }
    n->weights = [gains = r.gains, level = r.level, inputs = r.inputs, rate](std::int64_t at) {
      // One tick is one sample at this rate, so the position serves directly as the tick count
      // when sampling the curves.
      const RationalTime t{at, te_time::rational::Rational::constant(static_cast<std::int64_t>(rate), 1)};
      const double l = value_at(level, t);
      std::vector<double> w(inputs, l);
      for (std::size_t i = 0; i < gains.size() && i < w.size(); ++i) w[i] *= value_at(gains[i], t);
      return w;
    };
    return n;
  }

 private:
  // Runs `also` while holding the lock, so it may append to the lists but must not call note or
  // count, which would lock the same mutex again. With record off it is skipped and all lists stay
  // empty.
  template <class Also = void (*)()>
  void note(std::string_view op, const NodeId& id, Also also = [] {}) const {
    if (!record) return;
    std::lock_guard g(m);
    asked.push_back(Asked{std::string(op), id});
    also();
  }
  std::optional<CompileError> refusal(const EffectId& id) const {
    // Checked first, so an id in both sets is reported as a missing capability.
    if (lacking.contains(id)) return CompileError::from(&lacks, "brak wtyczki");
    if (refusing.contains(id)) return CompileError::from(nullptr, "efekt odmówił");
    return std::nullopt;
  }
  static VideoNodeRef pass(std::string kind, const NodeId& id) {
    auto n = std::make_shared<Picture>();
    n->kind = std::move(kind);
    n->node_id = id;
    n->inputs = 1;
    n->combine = [](const std::vector<Picture::Pixel>& p, const RationalTime&) { return p[0]; };
    return n;
  }
  // Keeps its own copy of the curve and samples it at each requested time, multiplying alpha along
  // with the colours so that the picture stays premultiplied.
  static VideoNodeRef scale(std::string kind, const NodeId& id, const Animated<double>& curve) {
    auto n = std::make_shared<Picture>();
    n->kind = std::move(kind);
    n->node_id = id;
    n->inputs = 1;
    n->combine = [curve](const std::vector<Picture::Pixel>& p, const RationalTime& t) {
      const float k = static_cast<float>(value_at(curve, t));
      return Picture::Pixel{p[0][0] * k, p[0][1] * k, p[0][2] * k, p[0][3] * k};
    };
    return n;
  }
  // Static, so the pointer passed to CompileError::from does not depend on the life of one
  // factory.
  inline static const MissingCapability lacks = effect::missing::Plugin{"test.plugin"};
};

}  // namespace te_timeline::compile::testing
