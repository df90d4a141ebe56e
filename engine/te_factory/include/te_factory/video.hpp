#pragma once
// Picture source nodes: a media source decoded through its own reader, and a nested sequence
// evaluated through its compiled graph. Both map the timeline time through the clip's retime
// and stamp the picture with the timeline time.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <te_graph/node.hpp>
#include <te_graph/video.hpp>
#include <te_image/colour.hpp>
#include <te_image/pool.hpp>
#include <te_image/size.hpp>
#include <te_media/spanned.hpp>
#include <te_time/range.hpp>
#include <te_timeline/retime.hpp>
#include <te_timeline/source.hpp>
#include <te_types/content.hpp>

#include "te_factory/error.hpp"
#include "te_factory/open.hpp"

namespace te_factory::video {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::size::Size;
using te_time::range::TimeRange;
using te_timeline::retime::Retime;

inline constexpr const char* no_picture = "źródło bez obrazu w roli obrazu";
inline constexpr const char* other_part_count = "inna liczba części niż przy pierwszym otwarciu źródła";
inline constexpr const char* undeclared_colour = "źródło nie deklaruje kolorymetrii — przyjęto Rec. 709, zakres studyjny";
inline constexpr const char* unnamed_colour = "źródło deklaruje kolorymetrię, której ten silnik nie nazywa — przyjęto Rec. 709";

// Every part of the source as one spanned reader, with the indexes remembered when known and
// the source's geometry overrides installed.
std::expected<te_media::spanned::SpannedVideo, error::FactoryError> open_source(const te_timeline::source::Source& source,
                                                                                const open::OpenMedia& opener,
                                                                                open::Pool& pool);
// The geometry a source's pictures are read with: the stream's own, under the source's overrides.
te_media::geometry::SourceGeometry geometry_of(const te_media::container::VideoInfo& video,
                                               const te_timeline::source::SourceOverrides& overrides);

// What the first frame told about a source, kept per source and geometry so that a recompile
// decodes nothing.
struct Probe {
  PixelFormat format = PixelFormat::Rgba32F;
  Size size{};
  ColourSpace colour{};
  std::uint64_t frames = 0;
  te_media::container::ColourGuess::Kind declared = te_media::container::ColourGuess::Kind::Space;
};

// The probe of an opened source: its frame count, declared colour and frame 0 as the reader gives it.
std::expected<Probe, error::FactoryError> probe(te_media::spanned::SpannedVideo& reader,
                                                const te_image::pool::FramePool& frames);

class Probes {
 public:
  std::optional<Probe> find(const te_timeline::source::Source& source) const;
  void store(const te_timeline::source::Source& source, const Probe& probe);
  // A probe taken at import, for the source without overrides; an entry already there is kept.
  void keep(const te_types::id::SourceId& source, const Probe& probe);

 private:
  struct Entry {
    te_types::id::SourceId id;
    te_timeline::source::SourceOverrides overrides;
    Probe probe;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

// What every Decode shares with its factory.
struct Shared {
  std::shared_ptr<const open::OpenMedia> opener;
  std::shared_ptr<open::Pool> pool;
  std::shared_ptr<open::Readers> readers;
  std::shared_ptr<Probes> probes;
};

// The reader of one Decode: opened on first use, closed by the factory's stream budget while
// idle, reopened with the remembered indexes.
class Lazy final : public open::Closable, public std::enable_shared_from_this<Lazy> {
 public:
  Lazy(te_timeline::source::Source source, Shared shared) : source_(std::move(source)), shared_(std::move(shared)) {}
  ~Lazy() override;
  std::size_t close_if_idle() override;

  // The reader, opened when closed; call with `lock()` held.
  std::expected<te_media::spanned::SpannedVideo*, error::FactoryError> reader();
  std::unique_lock<std::mutex> lock() { return std::unique_lock(lock_); }
  bool is_open() const { return reader_.has_value(); }
  std::uint64_t opens() const { return opens_; }

 private:
  te_timeline::source::Source source_;
  Shared shared_;
  std::mutex lock_;
  std::optional<te_media::spanned::SpannedVideo> reader_;
  std::size_t streams_ = 0;
  std::uint64_t opens_ = 0;
};

class Decode final : public VideoNode {
 public:
  // Probes frame 0 (or takes the remembered probe) and leaves the reader to the stream budget.
  static std::expected<std::shared_ptr<const Decode>, error::FactoryError> make(
      NodeId id, const te_timeline::source::Source& source, Shared shared, Retime retime, TimeRange range,
      const te_image::pool::FramePool& frames);

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "source.decode"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 0; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::empty(); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return probe_.format;
  }
  std::optional<ColourSpace> output_colour() const override { return probe_.colour; }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  void prepare(const te_image::pool::FramePool& pool, const TimeRange& span) const override;

  const Probe& probe() const { return probe_; }
  const std::shared_ptr<Lazy>& lazy() const { return lazy_; }

  Decode(NodeId id, std::shared_ptr<Lazy> lazy, Retime retime, TimeRange range, te_types::content::ContentHash content,
         Probe probe)
      : id_(id), lazy_(std::move(lazy)), range_(range), retime_(std::move(retime)), content_(content), probe_(probe) {}

 private:
  NodeId id_;
  std::shared_ptr<Lazy> lazy_;
  TimeRange range_;
  Retime retime_;
  te_types::content::ContentHash content_;
  Probe probe_;
};

class Nested final : public VideoNode {
 public:
  Nested(NodeId id, te_types::id::SequenceId sequence, std::shared_ptr<const te_graph::video::VideoGraph> graph,
         TimeRange range, Retime retime, te_time::rational::Rational rate, std::uint64_t seed, Size size)
      : id_(id), sequence_(sequence), graph_(std::move(graph)), range_(range), retime_(std::move(retime)), rate_(rate),
        seed_(seed), size_(size) {}

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "source.sequence"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 0; }
  Residency residency() const override { return Residency::Either; }
  FormatSet accepts() const override { return FormatSet::empty(); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return PixelFormat::Rgba32F;
  }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;

  // The nested frame shown at source time s: to the nearest frame, ties away from zero.
  std::int64_t frame_of(const RationalTime& s) const;

 private:
  NodeId id_;
  te_types::id::SequenceId sequence_;
  std::shared_ptr<const te_graph::video::VideoGraph> graph_;
  TimeRange range_;
  Retime retime_;
  te_time::rational::Rational rate_;
  std::uint64_t seed_;
  Size size_;
};

}  // namespace te_factory::video
