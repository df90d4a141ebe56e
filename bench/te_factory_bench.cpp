// Effect wiring cost: compiling 20 LUT effects and 20 colour-management effects over one 33-point
// .cube (each reads its asset through the opener, parses it and, for the latter, bakes the
// conversion), and the first font catalogue of a factory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "te_factory/effects.hpp"
#include "te_factory/lib.hpp"

namespace {

using te_media::stream::MediaStream;
using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;
namespace src = te_timeline::source;

// A read-only stream over text in memory. Streams opened on the same file share the text, but each
// has its own position, so reading one does not move another.
class Bytes final : public MediaStream {
 public:
  explicit Bytes(std::shared_ptr<const std::string> b) : b_(std::move(b)) {}
  // Copies what fits and returns a short count near the end, then 0 once the text is used up. The
  // subtraction cannot wrap because pos_ never exceeds the size.
  std::expected<std::size_t, StreamError> read(std::span<std::byte> out) override {
    const std::size_t n = std::min(out.size(), b_->size() - pos_);
    std::memcpy(out.data(), b_->data() + pos_, n);
    pos_ += n;
    return n;
  }
  // Takes the absolute start unless the kind is End or Current, which add a signed offset to the
  // size or to the position. With 100 bytes, End with -30 gives 70, and Current with +50 from
  // there stops at 100.
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    std::int64_t p = static_cast<std::int64_t>(o.start);
    if (o.kind == SeekOrigin::Kind::End) p = static_cast<std::int64_t>(b_->size()) + o.offset;
    if (o.kind == SeekOrigin::Kind::Current) p = static_cast<std::int64_t>(pos_) + o.offset;
    // Targets out of range are clamped and not reported as errors, which keeps the bound that read
    // relies on.
    pos_ = static_cast<std::size_t>(std::clamp<std::int64_t>(p, 0, static_cast<std::int64_t>(b_->size())));
    return pos_;
  }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override {
    return std::optional<std::uint64_t>{b_->size()};
  }
  bool is_seekable() override { return true; }

 private:
  std::shared_ptr<const std::string> b_;
  std::size_t pos_ = 0;
};

// Serves files from a map by their relative path; the root name plays no part in the lookup.
class Opener final : public te_factory::open::OpenMedia {
 public:
  std::map<std::string, std::shared_ptr<const std::string>> files;
  std::expected<std::unique_ptr<MediaStream>, StreamError> open(const src::SourceLocator& l) const override {
    const auto& path = std::get<src::RootedLocator>(l).path.str();
    // An unknown path makes at throw std::out_of_range; it does not come back as a StreamError.
    return std::make_unique<Bytes>(files.at(path));
  }
};

// Writes 33 * 33 * 33 = 35937 entries with red changing fastest, the order .cube files use. Red is
// scaled by 0.9, so the table is not an identity.
std::string cube33() {
  std::string out = "LUT_3D_SIZE 33\n";
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r)
        out += std::to_string(r / 32.0 * 0.9) + " " + std::to_string(g / 32.0) + " " + std::to_string(b / 32.0) + "\n";
  return out;
}

struct Setup {
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  src::MediaPool pool;
  te_image::profile::Profile profile;
  te_types::content::ContentHash cube, config;

  // Registers one asset on both sides: the pool gets its hash and locator, the opener its bytes.
  // The same name serves as path and as map key, which is how a lookup from the pool reaches the
  // right text.
  te_types::content::ContentHash add(const std::string& name, std::string bytes, std::string_view kind) {
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    auto hash = te_types::content::ContentHash::of(data);
    pool.admit_asset({hash, *src::AssetKind::make(kind), src::RootedLocator{src::RootName{"m"}, *src::RelativePath::make(name)},
                      data.size(), *te_timeline::text::Text::make(name), 0});
    // Moves the bytes away, so it comes after the hash and the size have been taken from the copy.
    opener->files[name] = std::make_shared<const std::string>(std::move(bytes));
    return hash;
  }
  Setup() {
    cube = add("look.cube", cube33(), "cube");
    // The config names look.cube in its transform, so that text must match the name the cube was
    // added under.
    config = add("show.ocio",
                 "ocio_profile_version: 2\ncolorspaces:\n  - !<ColorSpace>\n    name: lin\n  - !<ColorSpace>\n"
                 "    name: graded\n    from_reference: !<FileTransform> {src: look.cube}\n",
                 "ocio");
  }

  te_timeline::compile::EffectRequest request(std::string_view id,
                                              std::vector<std::pair<std::string, te_timeline::param::Value>> values) {
    te_timeline::effect::EffectInstance i{te_types::id::EffectId{},
                                          *te_timeline::effect::EffectKindId::make(std::string(id)),
                                          1,
                                          true,
                                          std::nullopt,
                                          {},
                                          std::nullopt,
                                          0};
    for (auto& [k, v] : values)
      (void)i.params.set(*te_timeline::param::ParamId::make(k), te_timeline::param::AnimatedValue::fixed(std::move(v)));
    // The request keeps a pointer to this object's profile, so the Setup must outlive it.
    return {std::nullopt, te_types::id::NodeId{}, std::nullopt, std::move(i), &profile,
            te_timeline::compile::Assets(pool), std::nullopt};
  }
};

void BM_CompileLuts(benchmark::State& state) {
  Setup s;
  auto factory = te_factory::Factory::make(s.opener);
  auto r = s.request("talvo.colour.lut3d", {{"lut", te_timeline::param::Value::asset(s.cube)}});
  // One iteration wires 20 effects from the same request, so divide the reported time by 20 for a
  // single one. The factory and the request are made outside the loop and are not timed.
  for (auto _ : state)
    for (int i = 0; i < 20; ++i) {
      auto n = factory->video_effect(r);
      if (!n) state.SkipWithError(n.error().display().c_str());
      benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CompileLuts)->Unit(benchmark::kMillisecond);

void BM_CompileOcio(benchmark::State& state) {
  using te_timeline::param::Value;
  Setup s;
  auto factory = te_factory::Factory::make(s.opener);
  // Going from lin to graded needs the file transform of the config, so this effect depends on the
  // cube as well as on the config itself. Both names must match the colour spaces declared there.
  auto r = s.request("talvo.colour.ocio",
                     {{"config", Value::asset(s.config)}, {"from", Value::text("lin")}, {"to", Value::text("graded")}});
  for (auto _ : state)
    for (int i = 0; i < 20; ++i) {
      auto n = factory->video_effect(r);
      if (!n) state.SkipWithError(n.error().display().c_str());
      benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CompileOcio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
