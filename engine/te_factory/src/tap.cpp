/*
 * Runs background analyses of a source (sound peaks, silences, thumbnail sheets, frame-to-frame
 * motion) and hands out the results as shared read-only objects. Tap::request gives a job to the
 * pool, with at most one unfinished job per key. Inner::run looks for an existing result first,
 * then computes, writes the cache where there is one and fills the in-memory table. Queries look
 * in the table and then, except for motion, in the cache; they answer null until a result exists.
 * Each table has its own lock, released before cache reads and decoding. Jobs share ownership of
 * Inner, so its tables outlive the Tap while a job still holds them.
 */
#include "te_factory/tap.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <te_graph/log.hpp>

#include "te_factory/lib.hpp"

namespace te_factory::tap {

namespace log = te_graph::log;

namespace {

// "n" for a whole rate, else numerator, `between`, denominator.
std::string rate_text(const te_time::rational::Rational& r, char between) {
  if (r.den() == 1) return fmt::format("{}", r.num());
  return fmt::format("{}{}{}", r.num(), between, r.den());
}

// Makes a name part of the content hash: "a:b" gives "a-b". Cache names start from the content and
// job keys from the source id, so two sources with equal content share a cache entry but run as
// separate jobs.
std::string hash_text(const Source& source) {
  std::string text = source.content.to_string();
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

}  // namespace

// Identifies a job in running_, failures_ and the result tables other than peaks_. Two jobs with
// equal keys count as the same work, and request() joins the second to the first.
std::string TapJob::key() const {
  const std::string id = source_.id.to_string();
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Peaks>) {
          return id + "/peaks";
        } else if constexpr (std::is_same_v<K, Silence>) {
          return id + "/silence/" + k.settings.fingerprint();
        } else if constexpr (std::is_same_v<K, Thumbnails>) {
          // Ten ticks at rate 30000/1001 in cells of 160 give "ID/thumbs/10-30000/1001/160".
          return fmt::format("{}/thumbs/{}-{}/{}", id, k.every.ticks, rate_text(k.every.rate, '/'), k.cell);
        } else {
          // No range means the whole source. The word "all" cannot match a range, which is written
          // with a '+'.
          if (!k.range) return id + "/stabilise/all";
          return fmt::format("{}/stabilise/{}+{}", id, k.range->start.ticks, k.range->duration.ticks);
        }
      },
      kind_);
}

// cache_format ends each cache name, so changing it leaves entries of the older format unread.
std::string peaks_name(const Source& source) { return fmt::format("{}.peaks.{}", hash_text(source), cache_format); }

std::string thumbs_name(const Source& source, const RationalTime& every, std::uint32_t cell) {
  // The job key writes the rate "n/d"; a name must not carry "/", which a host could take
  // for a folder.
  return fmt::format("{}.thumbs.{}-{}.{}.{}", hash_text(source), every.ticks, rate_text(every.rate, '_'), cell,
                     cache_format);
}

std::string silence_name(const Source& source, const SilenceSettings& settings) {
  return fmt::format("{}.silence.{}.{}", hash_text(source), settings.fingerprint(), cache_format);
}

// ---- cached look-ups ----

namespace {

struct Kind {
  const char* unreadable;
  bool says_why;
};
constexpr Kind peaks_kind{"zapis fali nie do odczytu — do przeliczenia", true};
constexpr Kind silence_kind{"zapis ciszy nie do odczytu — do przeliczenia", true};
// The decoder in cached_thumbnails drops the text of its error, so there is no reason to log.
constexpr Kind thumbs_kind{"atlas miniatur nie do odczytu — do przeliczenia", false};

// The decoder answers the value or the text of why the bytes do not decode.
template <class T, class Decode>
std::shared_ptr<const T> from_cache(CacheSpace& cache, const Source& source, const std::string& name,
                                    const Kind& kind, Decode decode) {
  // Two layers: an error means the cache did not answer, an empty optional that it has no such
  // entry. Both end as null, but a missing entry is normal before the first run and is not logged.
  auto got = cache.read(name);
  if (!got) {
    if (log::enabled())
      log::emit(log::Level::Debug, "przestrzeń cache nie odpowiada",
                {{"source", source.id.to_string()}, {"why", got.error().display()}});
    return nullptr;
  }
  if (!*got) return nullptr;
  std::expected<T, std::string> decoded = decode(std::span<const std::uint8_t>(**got));
  if (!decoded) {
    if (log::enabled()) {
      log::Fields fields{{"source", source.id.to_string()}};
      if (kind.says_why) fields.emplace_back("why", decoded.error());
      log::emit(log::Level::Info, kind.unreadable, fields);
    }
    return nullptr;
  }
  return std::make_shared<const T>(std::move(*decoded));
}

// The sound analyses: the table under its lock, else the cache, whose readable entry is kept.
template <class T, class Table, class Key>
std::shared_ptr<const T> audio_result(std::mutex& lock, Table& table, const Key& key, CacheSpace& cache,
                                      const Source& source, const std::string& name, const Kind& kind) {
  {
    std::lock_guard g(lock);
    if (auto it = table.find(key); it != table.end()) return it->second;
  }
  auto got = from_cache<T>(cache, source, name, kind, [](std::span<const std::uint8_t> b) -> std::expected<T, std::string> {
    auto v = T::from_bytes(b);
    if (!v) return std::unexpected(v.error().message());
    return std::move(*v);
  });
  if (!got) return nullptr;
  // Another thread may have stored the same key while the lock was open. The later store replaces
  // the earlier one, and holders of the older pointer keep a valid object.
  std::lock_guard g(lock);
  table[key] = got;
  return got;
}

}  // namespace

std::shared_ptr<const PeakPyramid> Inner::cached(const Source& source) {
  return audio_result<PeakPyramid>(peaks_lock_, peaks_, source.id, *cache_, source, peaks_name(source), peaks_kind);
}

std::shared_ptr<const Silences> Inner::cached_silence(const Source& source, const SilenceSettings& settings) {
  return audio_result<Silences>(silences_lock_, silences_, TapJob::silence(source, settings).key(), *cache_, source,
                                silence_name(source, settings), silence_kind);
}

// Takes the same path as audio_result but cannot use it, because this table has a budget: a hit
// must refresh its age, and a sheet loaded from the cache must go through keep_thumbnails, which
// may evict others.
std::shared_ptr<const Atlas> Inner::cached_thumbnails(const Source& source, const RationalTime& every,
                                                      std::uint32_t cell) {
  const std::string key = TapJob::thumbnails(source, every, cell).key();
  {
    std::lock_guard g(thumbnails_lock_);
    if (auto it = thumbnails_.find(key); it != thumbnails_.end()) {
      // The clock counts uses, not time. Of two sheets stamped 4 and 9, the one with 4 goes first.
      it->second.used = ++thumbnail_clock_;
      return it->second.atlas;
    }
  }
  auto got = from_cache<Atlas>(*cache_, source, thumbs_name(source, every, cell), thumbs_kind,
                               [](std::span<const std::uint8_t> b) -> std::expected<Atlas, std::string> {
                                 const te_image::pool::FramePool pool(thumbnail_pool_budget);
                                 auto a = Atlas::from_bytes(b, pool);
                                 if (!a) return std::unexpected(std::string());
                                 return std::move(*a);
                               });
  if (!got) return nullptr;
  keep_thumbnails(key, got);
  return got;
}

// Motion lists have no cache entry behind them, so null means that no job with this key has stored
// one in this Inner.
std::shared_ptr<const Shake> Inner::shake(const std::string& key) const {
  std::lock_guard g(shakes_lock_);
  auto it = shakes_.find(key);
  return it == shakes_.end() ? nullptr : it->second;
}

std::optional<std::string> Inner::failure(const std::string& key) const {
  std::lock_guard g(failures_lock_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t Inner::thumbnail_bytes() const {
  std::lock_guard g(thumbnails_lock_);
  return thumbnail_total_;
}

// Stores a sheet, then evicts until the total fits the budget. thumbnail_total_ must equal the sum
// of `bytes` over the entries, so each removal or replacement subtracts what was once added. A
// sheet larger than the whole budget is still kept, since the loop stops at one entry.
void Inner::keep_thumbnails(const std::string& key, std::shared_ptr<const Atlas> atlas) {
  const auto size = atlas->sheet.size();
  // Four bytes a pixel plus the cell records: a 1920x1080 sheet counts 8,294,400 bytes before its
  // cells. Widening first keeps the product in 64 bits.
  const std::uint64_t bytes = std::uint64_t{size.width} * size.height * 4 + atlas->cells.size() * sizeof(atlas->cells[0]);
  // Declared before the guard and so destroyed after it: freeing large sheets does not hold up
  // other threads.
  std::vector<std::shared_ptr<const Atlas>> evicted;  // released after the lock
  std::lock_guard g(thumbnails_lock_);
  auto& slot = thumbnails_[key];
  if (slot.atlas) {
    thumbnail_total_ -= slot.bytes;
    evicted.push_back(std::move(slot.atlas));
  }
  slot = Thumb{std::move(atlas), bytes, ++thumbnail_clock_};
  thumbnail_total_ += bytes;
  // Least recently used out, never the sheet just stored.
  while (thumbnail_total_ > thumbnail_budget_ && thumbnails_.size() > 1) {
    // With two or more entries at least one has another key, so the scan finds a candidate. With a
    // budget of 100, entries of 60 (stamp 1) and 30 (stamp 2) and a new one of 40, the total is
    // 130; the 60 goes and 70 remains.
    auto oldest = thumbnails_.end();
    for (auto it = thumbnails_.begin(); it != thumbnails_.end(); ++it)
      if (it->first != key && (oldest == thumbnails_.end() || it->second.used < oldest->second.used)) oldest = it;
    thumbnail_total_ -= oldest->second.bytes;
    evicted.push_back(std::move(oldest->second.atlas));
    thumbnails_.erase(oldest);
  }
}

// ---- outcomes ----

void Inner::failed(const TapJob& job, const std::string& key, const error::FactoryError& error, const char* message) {
  const std::string text = error.display();
  if (log::enabled())
    log::emit(log::Level::Warning, message, {{"source", job.source().id.to_string()}, {"why", text}});
  std::lock_guard g(failures_lock_);
  failures_[key] = text;
}

void Inner::succeeded(const std::string& key) {
  std::lock_guard g(failures_lock_);
  failures_.erase(key);
}

namespace {

void write_or_tell(CacheSpace& cache, const Source& source, const std::string& name,
                   std::span<const std::uint8_t> bytes, const char* message) {
  // A failed write loses the saved copy and not the result: the job goes on to fill its table, so
  // the error is just logged.
  auto written = cache.write(name, bytes);
  if (!written && log::enabled())
    log::emit(log::Level::Info, message, {{"source", source.id.to_string()}, {"why", written.error().display()}});
}

}  // namespace

// Runs on the pool. The look-ups are needed here because request() submits without checking for a
// finished result. A hit ends the job before any media is opened, and a hit in the cache also
// loads the result into memory.
void Inner::run(const TapJob& job, const std::string& key, const Cancel& cancel) {
  if (cancel.is_cancelled()) return;
  const Source& source = job.source();
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, TapJob::Peaks>) {
          if (cached(source)) return;
          peaks_job(job, cancel);
        } else if constexpr (std::is_same_v<K, TapJob::Silence>) {
          if (cached_silence(source, k.settings)) return;
          silence_job(job, key, cancel);
        } else if constexpr (std::is_same_v<K, TapJob::Thumbnails>) {
          if (cached_thumbnails(source, k.every, k.cell)) return;
          thumbnails_job(job, key, cancel);
        } else {
          if (shake(key)) return;
          stabilise_job(job, key, cancel);
        }
      },
      job.kind());
}

void Inner::peaks_job(const TapJob& job, const Cancel& cancel) {
  const std::string key = job.key();
  auto done = jobs::peaks(job.source(), *factory_, cancel);
  if (!done) {
    // An empty error stands for a cancelled job: nothing is logged or recorded, and an earlier
    // failure text stays as it was.
    if (done.error()) failed(job, key, *done.error(), "fala nie policzona");
    return;
  }
  auto pyramid = std::make_shared<const PeakPyramid>(std::move(*done));
  write_or_tell(*cache_, job.source(), peaks_name(job.source()), pyramid->to_bytes(), "fala policzona, ale nie zapisana");
  {
    std::lock_guard g(peaks_lock_);
    peaks_[job.source().id] = pyramid;
  }
  succeeded(key);
}

void Inner::silence_job(const TapJob& job, const std::string& key, const Cancel& cancel) {
  const auto& settings = std::get<TapJob::Silence>(job.kind()).settings;
  auto done = jobs::silences(job.source(), *factory_, settings, cancel);
  if (!done) {
    if (done.error()) failed(job, key, *done.error(), "cisza nie policzona");
    return;
  }
  auto found = std::make_shared<const Silences>(std::move(*done));
  write_or_tell(*cache_, job.source(), silence_name(job.source(), settings), found->to_bytes(),
                "cisza policzona, ale nie zapisana");
  {
    std::lock_guard g(silences_lock_);
    silences_[key] = found;
  }
  succeeded(key);
}

void Inner::thumbnails_job(const TapJob& job, const std::string& key, const Cancel& cancel) {
  const auto& k = std::get<TapJob::Thumbnails>(job.kind());
  auto done = jobs::thumbnails(job.source(), *factory_, k.every, k.cell, cancel);
  if (!done) {
    if (done.error()) failed(job, key, *done.error(), "miniatury nie zrobione");
    return;
  }
  auto atlas = std::make_shared<const Atlas>(std::move(*done));
  // Encoding can fail; the sheet then still goes into memory. This has to come before the move
  // below, which empties `atlas`.
  auto bytes = atlas->to_bytes();
  if (!bytes) {
    if (log::enabled())
      log::emit(log::Level::Info, "atlas miniatur nie do zapisania",
                {{"source", job.source().id.to_string()}, {"why", bytes.error().display()}});
  } else {
    write_or_tell(*cache_, job.source(), thumbs_name(job.source(), k.every, k.cell), *bytes,
                  "miniatury zrobione, ale nie zapisane");
  }
  keep_thumbnails(key, std::move(atlas));
  succeeded(key);
}

void Inner::stabilise_job(const TapJob& job, const std::string& key, const Cancel& cancel) {
  const auto& k = std::get<TapJob::Stabilise>(job.kind());
  auto done = jobs::motion(job.source(), *factory_, k.range, cancel);
  if (!done) {
    if (done.error()) failed(job, key, *done.error(), "ruch kamery nie policzony");
    return;
  }
  auto list = std::make_shared<const Shake>(std::move(*done));
  {
    std::lock_guard g(shakes_lock_);
    shakes_[key] = list;
  }
  succeeded(key);
}

// ---- the tap ----

Tap::Tap(std::shared_ptr<const Factory> factory, std::shared_ptr<te_sched::pool::Pool> pool,
         std::shared_ptr<CacheSpace> cache, std::uint64_t thumbnail_budget)
    : inner_(std::make_shared<Inner>(std::move(factory), std::move(cache), thumbnail_budget)), pool_(std::move(pool)) {}

// Signals cancellation to the known jobs before letting go of the pool, so that they can stop at
// their next check instead of decoding to the end. The lock is dropped before the pool is
// released.
Tap::~Tap() {
  {
    std::lock_guard g(running_lock_);
    for (auto& [key, handle] : running_) handle.cancel.cancel();
  }
  pool_.reset();
}

JobHandle Tap::request(TapJob job) {
  std::string key = job.key();
  // Held from the look-up to the insertion, so two threads asking for one key cannot both submit a
  // job.
  std::lock_guard g(running_lock_);
  if (auto it = running_.find(key); it != running_.end() && !it->second.is_done()) return it->second;
  auto handle = pool_->submit(
      [job = std::move(job), key, inner = inner_](const Cancel& cancel) { inner->run(job, key, cancel); }, 2);
  running_.insert_or_assign(std::move(key), handle);
  return handle;
}

// A miss in memory reads and decodes the cache on the calling thread. No job is started; on null
// the caller has to request one.
std::shared_ptr<const PeakPyramid> Tap::peaks(const Source& source) const { return inner_->cached(source); }

std::shared_ptr<const Atlas> Tap::thumbnails(const Source& source, const RationalTime& every,
                                             std::uint32_t cell) const {
  return inner_->cached_thumbnails(source, every, cell);
}

// Takes a job because the key includes the range: ask with the same job that was requested.
std::shared_ptr<const Shake> Tap::shake(const TapJob& job) const { return inner_->shake(job.key()); }

std::optional<std::string> Tap::failure(const TapJob& job) const { return inner_->failure(job.key()); }

bool Tap::running(const TapJob& job) const {
  const std::string key = job.key();
  std::lock_guard g(running_lock_);
  auto it = running_.find(key);
  return it != running_.end() && !it->second.is_done();
}

}  // namespace te_factory::tap
