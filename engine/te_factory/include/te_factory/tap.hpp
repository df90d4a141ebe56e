#pragma once
// The per-project source analysis service: waveform peaks, silent ranges, thumbnail atlases
// and camera motion computed on a background pool, kept in memory and (all but camera motion)
// in the host's analysis cache. A request for an analysis that is running joins it.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <te_audio/peaks.hpp>
#include <te_audio/silence.hpp>
#include <te_image/atlas.hpp>
#include <te_media/error.hpp>
#include <te_media/reader.hpp>
#include <te_media/stream.hpp>
#include <te_sched/pool.hpp>
#include <te_time/range.hpp>
#include <te_timeline/source.hpp>

#include "te_factory/error.hpp"
#include "te_factory/stabilise.hpp"

namespace te_factory {
class Factory;
}

namespace te_factory::tap {

using te_audio::peaks::PeakPyramid;
using te_audio::silence::SilenceSettings;
using te_audio::silence::Silences;
using te_image::atlas::Atlas;
using te_media::stream::StreamError;
using te_sched::cancel::Cancel;
using te_sched::pool::JobHandle;
using te_time::range::TimeRange;
using te_time::time::RationalTime;
using te_timeline::source::Source;

// Shared by the three cached kinds; a new layout of any of them changes it.
inline constexpr std::uint32_t cache_format = 1;
// Decoded-picture budgets of the jobs.
inline constexpr std::uint64_t thumbnail_pool_budget = 134217728;  // 128 MiB
inline constexpr std::uint64_t motion_pool_budget = 67108864;      // 64 MiB
inline constexpr std::uint32_t max_thumbnails = 4096;
// The thumbnail table keeps at most this many bytes of sheets; the least recently used goes.
inline constexpr std::uint64_t thumbnail_table_budget = 1073741824;  // 1 GiB

// One analysis of one source; each holds its own copy of the source record.
class TapJob {
 public:
  struct Peaks {};
  struct Silence {
    SilenceSettings settings;
  };
  struct Thumbnails {
    RationalTime every;
    std::uint32_t cell = 0;
  };
  struct Stabilise {
    std::optional<TimeRange> range;  // none: the whole source
  };
  using Kind = std::variant<Peaks, Silence, Thumbnails, Stabilise>;

  TapJob(Source source, Kind kind) : source_(std::move(source)), kind_(std::move(kind)) {}
  static TapJob peaks(Source s) { return {std::move(s), Peaks{}}; }
  static TapJob silence(Source s, SilenceSettings settings) { return {std::move(s), Silence{settings}}; }
  static TapJob thumbnails(Source s, RationalTime every, std::uint32_t cell) {
    return {std::move(s), Thumbnails{every, cell}};
  }
  static TapJob stabilise(Source s, std::optional<TimeRange> range) { return {std::move(s), Stabilise{range}}; }

  const Source& source() const { return source_; }
  const Kind& kind() const { return kind_; }
  // Names the job in the running, failure and result tables ("src_…/thumbs/1-1/160").
  std::string key() const;

 private:
  Source source_;
  Kind kind_;
};

// Cache entry names: the content hash with ":" written "-", then the kind's suffix. Every
// character is one of [0-9A-Za-z._-], as the host's key rule asks.
std::string peaks_name(const Source& source);
std::string thumbs_name(const Source& source, const RationalTime& every, std::uint32_t cell);
std::string silence_name(const Source& source, const SilenceSettings& settings);

// The analysis cache: named blobs.
class CacheSpace {
 public:
  virtual ~CacheSpace() = default;
  // An I/O error, none when there is no such entry, or the stored bytes.
  virtual std::expected<std::optional<std::vector<std::uint8_t>>, StreamError> read(const std::string& name) = 0;
  virtual std::expected<void, StreamError> write(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
};

using Shake = std::vector<stabilise::Step>;

// The state the tap shares with its queued jobs.
class Inner {
 public:
  Inner(std::shared_ptr<const Factory> factory, std::shared_ptr<CacheSpace> cache,
        std::uint64_t thumbnail_budget = thumbnail_table_budget)
      : factory_(std::move(factory)), cache_(std::move(cache)), thumbnail_budget_(thumbnail_budget) {}

  // Memory first, then the cache (a readable entry is kept in memory), else none.
  std::shared_ptr<const PeakPyramid> cached(const Source& source);
  std::shared_ptr<const Atlas> cached_thumbnails(const Source& source, const RationalTime& every, std::uint32_t cell);
  std::shared_ptr<const Silences> cached_silence(const Source& source, const SilenceSettings& settings);
  // Memory only: camera motion is not cached.
  std::shared_ptr<const Shake> shake(const std::string& key) const;
  std::optional<std::string> failure(const std::string& key) const;

  // The body of a queued job: stores its result, or its failure text, under its key.
  void run(const TapJob& job, const std::string& key, const Cancel& cancel);

  // Bytes of thumbnail sheets held now.
  std::uint64_t thumbnail_bytes() const;

 private:
  struct Thumb {
    std::shared_ptr<const Atlas> atlas;
    std::uint64_t bytes = 0;
    std::uint64_t used = 0;
  };
  struct Outcome;

  void peaks_job(const TapJob& job, const Cancel& cancel);
  void silence_job(const TapJob& job, const std::string& key, const Cancel& cancel);
  void thumbnails_job(const TapJob& job, const std::string& key, const Cancel& cancel);
  void stabilise_job(const TapJob& job, const std::string& key, const Cancel& cancel);
  void keep_thumbnails(const std::string& key, std::shared_ptr<const Atlas> atlas);
  void failed(const TapJob& job, const std::string& key, const error::FactoryError& error, const char* message);
  void succeeded(const std::string& key);

  std::shared_ptr<const Factory> factory_;
  std::shared_ptr<CacheSpace> cache_;

  mutable std::mutex peaks_lock_;
  std::map<te_types::id::SourceId, std::shared_ptr<const PeakPyramid>> peaks_;
  mutable std::mutex silences_lock_;
  std::map<std::string, std::shared_ptr<const Silences>> silences_;
  mutable std::mutex shakes_lock_;
  std::map<std::string, std::shared_ptr<const Shake>> shakes_;
  mutable std::mutex thumbnails_lock_;
  std::map<std::string, Thumb> thumbnails_;
  std::uint64_t thumbnail_total_ = 0;
  std::uint64_t thumbnail_clock_ = 0;
  std::uint64_t thumbnail_budget_;
  mutable std::mutex failures_lock_;
  std::map<std::string, std::string> failures_;
};

// The job bodies, one pass over the source each. An error holding nothing means cancelled.
namespace jobs {
template <class T>
using Ran = std::expected<T, std::optional<error::FactoryError>>;
using NextBlock =
    std::move_only_function<std::expected<std::optional<te_media::reader::AudioBlock>, te_media::error::MediaError>()>;

// Over decoded blocks: the channel count of the first block (the part's own when none came).
Ran<PeakPyramid> peaks_of(NextBlock next, std::uint32_t rate, std::uint16_t channels, const Cancel& cancel);
// A part reporting 0 Hz is analysed at 48000.
Ran<Silences> silences_of(NextBlock next, std::uint32_t rate, std::uint16_t channels, const SilenceSettings& settings,
                          const Cancel& cancel);
// Samples at 0, every, 2 every, … before the duration, at most 4096; counted before anything
// is decoded so that an atlas that could not be built is refused at once.
std::expected<std::uint32_t, error::FactoryError> thumbnail_count(const RationalTime& duration,
                                                                  const RationalTime& every);

Ran<PeakPyramid> peaks(const Source& source, const Factory& factory, const Cancel& cancel);
Ran<Silences> silences(const Source& source, const Factory& factory, const SilenceSettings& settings,
                       const Cancel& cancel);
Ran<Atlas> thumbnails(const Source& source, const Factory& factory, const RationalTime& every, std::uint32_t cell,
                      const Cancel& cancel);
Ran<Shake> motion(const Source& source, const Factory& factory, const std::optional<TimeRange>& range,
                  const Cancel& cancel);
}  // namespace jobs

class Tap {
 public:
  Tap(std::shared_ptr<const Factory> factory, std::shared_ptr<te_sched::pool::Pool> pool,
      std::shared_ptr<CacheSpace> cache, std::uint64_t thumbnail_budget = thumbnail_table_budget);
  static std::shared_ptr<Tap> make(std::shared_ptr<const Factory> factory, std::shared_ptr<te_sched::pool::Pool> pool,
                                   std::shared_ptr<CacheSpace> cache) {
    return std::make_shared<Tap>(std::move(factory), std::move(pool), std::move(cache));
  }
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;
  // Cancels every job it queued (those not started are skipped, the running one stops at its
  // next check), then lets its pool go, which waits for the worker.
  ~Tap();

  // Queues the analysis, or joins the running job of the same key.
  JobHandle request(TapJob job);
  std::shared_ptr<const PeakPyramid> peaks(const Source& source) const;
  std::shared_ptr<const Atlas> thumbnails(const Source& source, const RationalTime& every, std::uint32_t cell) const;
  std::shared_ptr<const Shake> shake(const TapJob& job) const;
  std::optional<std::string> failure(const TapJob& job) const;
  bool running(const TapJob& job) const;

  const std::shared_ptr<Inner>& inner() const { return inner_; }

 private:
  std::shared_ptr<Inner> inner_;
  std::shared_ptr<te_sched::pool::Pool> pool_;
  mutable std::mutex running_lock_;
  std::map<std::string, JobHandle> running_;
};

}  // namespace te_factory::tap
