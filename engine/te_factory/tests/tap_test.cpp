// The analysis tap over files ffmpeg makes at test time (tests/fixtures.sh): job keys and cache
// names, joining and re-running, the cache read and write rules, and the four job bodies.
#include <te_factory/lib.hpp>
#include <te_factory/stabilise.hpp>
#include <te_factory/tap.hpp>
#include <te_graph/log.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

#include "support.hpp"
#include "test_paths.hpp"

namespace {

using namespace fa_test;
using namespace te_factory::tap;
using te_time::rational::Rational;
using te_types::content::ContentHash;
namespace fs = std::filesystem;

const std::string hash_ab12 = "sha256:ab12" + std::string(56, '0') + "cdef";

// A cache the test fills and inspects; it can refuse every write or fail every read.
class FakeCache final : public CacheSpace {
 public:
  std::expected<std::optional<std::vector<std::uint8_t>>, StreamError> read(const std::string& name) override {
    std::lock_guard g(lock);
    ++reads;
    if (broken) return std::unexpected(StreamError::other("other", "dysk odpadł"));
    auto it = entries.find(name);
    if (it == entries.end()) return std::optional<std::vector<std::uint8_t>>();
    return std::optional<std::vector<std::uint8_t>>(it->second);
  }
  std::expected<void, StreamError> write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    std::lock_guard g(lock);
    ++writes;
    if (refuse) return std::unexpected(StreamError::other("other", "host nie zapisał wpisu: Resource"));
    entries[name].assign(bytes.begin(), bytes.end());
    return {};
  }
  std::mutex lock;
  std::map<std::string, std::vector<std::uint8_t>> entries;
  int reads = 0, writes = 0;
  bool refuse = false, broken = false;
};

struct Event {
  te_graph::log::Level level;
  std::string message;
  te_graph::log::Fields fields;
};

// Diagnostics go to a list while a test runs.
class Events {
 public:
  Events() {
    te_graph::log::set_sink([this](te_graph::log::Event, te_graph::log::Level level, const std::string& name,
                                   const te_graph::log::Fields& fields, int) {
      std::lock_guard g(lock_);
      list_.push_back({level, name, fields});
    });
  }
  ~Events() { te_graph::log::set_sink(nullptr); }
  int count(const std::string& message) {
    std::lock_guard g(lock_);
    return static_cast<int>(std::count_if(list_.begin(), list_.end(), [&](const Event& e) { return e.message == message; }));
  }
  std::optional<Event> find(const std::string& message) {
    std::lock_guard g(lock_);
    for (const auto& e : list_)
      if (e.message == message) return e;
    return std::nullopt;
  }

 private:
  std::mutex lock_;
  std::vector<Event> list_;
};

// A source over one fixture file, its summary as ffprobe reports it.
src::Source fixture(const std::string& file, double seconds, bool video, std::uint64_t low = 1) {
  auto s = source({file}, low);
  s.content = ContentHash::of(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  s.summary.duration = RationalTime{static_cast<std::int64_t>(seconds * 1000), Rational::constant(1000, 1)};
  if (video) s.summary.video = src::VideoSummary{*te_image::size::Size::make(160, 120), r25};
  return s;
}

// Holds the pool's single worker until released, so that requests stay queued.
struct Blocker {
  explicit Blocker(te_sched::pool::Pool& pool) {
    pool.submit([this](const te_sched::pool::Cancel&) {
      std::unique_lock l(lock);
      wake.wait(l, [&] { return open; });
    }, 0);
  }
  void release() {
    std::lock_guard g(lock);
    open = true;
    wake.notify_all();
  }
  std::mutex lock;
  std::condition_variable wake;
  bool open = false;
};

struct Rig {
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
  std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
  std::shared_ptr<te_sched::pool::Pool> pool = *te_sched::pool::Pool::make(1);
  std::shared_ptr<te_factory::Factory> factory = te_factory::Factory::make(opener);
  std::unique_ptr<Tap> tap;

  explicit Rig(std::uint64_t thumbnail_budget = thumbnail_table_budget) {
    for (const char* f : {"gaps.mkv", "pan.mkv", "b.mkv"}) opener->add_file(f, fixture_dir / f);
    tap = std::make_unique<Tap>(factory, pool, cache, thumbnail_budget);
  }
  ~Rig() { tap.reset(); }
  JobHandle run(TapJob job) {
    auto h = tap->request(std::move(job));
    h.wait();
    return h;
  }
};

TEST(TapNames, KeysAndCacheNames) {
  auto s = source({"a.mkv"});
  s.content = *ContentHash::parse(hash_ab12);
  const std::string id = s.id.to_string();
  const RationalTime every{1, Rational::constant(30000, 1001)};
  const TimeRange range{{0, r25}, {250, r25}};
  const SilenceSettings settings{-40, 3, 0.5};
  struct Case {
    TapJob job;
    std::string key;
  };
  const Case cases[] = {
      {TapJob::peaks(s), id + "/peaks"},
      {TapJob::silence(s, settings), id + "/silence/t-40.00r3.00m0.500"},
      {TapJob::thumbnails(s, every, 160), id + "/thumbs/1-30000/1001/160"},
      {TapJob::thumbnails(s, RationalTime{2, r25}, 64), id + "/thumbs/2-25/64"},
      {TapJob::stabilise(s, range), id + "/stabilise/0+250"},
      {TapJob::stabilise(s, std::nullopt), id + "/stabilise/all"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.job.key(), c.key);
  EXPECT_EQ(id.rfind("src_", 0), 0u);

  const std::string stem = "sha256-ab12" + std::string(56, '0') + "cdef";
  EXPECT_EQ(peaks_name(s), stem + ".peaks.1");
  // The rate of a name is written n_d: a "/" could be taken for a folder.
  EXPECT_EQ(thumbs_name(s, every, 160), stem + ".thumbs.1-30000_1001.160.1");
  EXPECT_EQ(thumbs_name(s, RationalTime{2, r25}, 64), stem + ".thumbs.2-25.64.1");
  EXPECT_EQ(silence_name(s, settings), stem + ".silence.t-40.00r3.00m0.500.1");
  const std::regex host_key("[0-9A-Za-z._-]{1,200}");
  for (const auto& name : {peaks_name(s), thumbs_name(s, every, 160), silence_name(s, settings)})
    EXPECT_TRUE(std::regex_match(name, host_key)) << name;
}

TEST(TapRequests, JoinedWhileRunningAndANoOpAfterwards) {
  Rig rig;
  const auto s = fixture("gaps.mkv", 4, false);
  {
    Blocker hold(*rig.pool);
    auto first = rig.tap->request(TapJob::peaks(s));
    auto second = rig.tap->request(TapJob::peaks(s));
    EXPECT_EQ(first.sequence, second.sequence);
    EXPECT_TRUE(first.cancel.same_flag(second.cancel));
    EXPECT_TRUE(rig.tap->running(TapJob::peaks(s)));
    // Another cell is another job.
    auto thumbs = rig.tap->request(TapJob::thumbnails(s, RationalTime{1, r25}, 16));
    EXPECT_NE(thumbs.sequence, first.sequence);
    hold.release();
    first.wait();
    thumbs.wait();
  }
  EXPECT_FALSE(rig.tap->running(TapJob::peaks(s)));
  ASSERT_NE(rig.tap->peaks(s), nullptr);
  EXPECT_EQ(rig.tap->peaks(s)->rate, 48000u);
  const int opens = rig.opener->counters.opens;
  const int writes = rig.cache->writes;
  auto again = rig.run(TapJob::peaks(s));
  EXPECT_GT(again.sequence, 0u);
  EXPECT_TRUE(again.is_done());
  EXPECT_EQ(rig.opener->counters.opens, opens);  // the result was there: nothing decoded
  EXPECT_EQ(rig.cache->writes, writes);
}

TEST(TapRequests, AFailureStaysDuringARerunAndGoesAfterSuccess) {
  Rig rig;
  auto s = fixture("later.mkv", 2, false);
  rig.run(TapJob::peaks(s));
  auto failed = rig.tap->failure(TapJob::peaks(s));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(rig.tap->peaks(s), nullptr);
  rig.opener->add_file("later.mkv", fixture_dir / "b.mkv");
  {
    Blocker hold(*rig.pool);
    auto h = rig.tap->request(TapJob::peaks(s));
    EXPECT_TRUE(rig.tap->running(TapJob::peaks(s)));
    EXPECT_EQ(rig.tap->failure(TapJob::peaks(s)), failed);
    hold.release();
    h.wait();
  }
  EXPECT_FALSE(rig.tap->failure(TapJob::peaks(s)).has_value());
  EXPECT_NE(rig.tap->peaks(s), nullptr);
}

TEST(TapCache, PeaksComeFromTheCacheAndStay) {
  Events events;
  Rig first;
  const auto s = fixture("gaps.mkv", 4, false);
  first.run(TapJob::peaks(s));
  ASSERT_EQ(first.cache->entries.count(peaks_name(s)), 1u);

  Rig second;
  second.cache->entries = first.cache->entries;
  auto got = second.tap->peaks(s);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->to_bytes(), first.tap->peaks(s)->to_bytes());
  const int reads = second.cache->reads;
  EXPECT_EQ(second.tap->peaks(s), got);  // kept in memory
  EXPECT_EQ(second.cache->reads, reads);
  EXPECT_EQ(second.opener->counters.opens, 0);

  // A truncated entry answers nothing with an info event; the next request recomputes it.
  Rig third;
  auto cut = first.cache->entries[peaks_name(s)];
  cut.resize(cut.size() / 2);
  third.cache->entries[peaks_name(s)] = cut;
  EXPECT_EQ(third.tap->peaks(s), nullptr);
  auto told = events.find("zapis fali nie do odczytu — do przeliczenia");
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->level, te_graph::log::Level::Info);
  EXPECT_EQ(told->fields.at(0), (std::pair<std::string, std::string>{"source", s.id.to_string()}));
  EXPECT_EQ(told->fields.at(1).first, "why");
  third.run(TapJob::peaks(s));
  EXPECT_NE(third.tap->peaks(s), nullptr);
  EXPECT_EQ(third.cache->entries[peaks_name(s)], first.cache->entries[peaks_name(s)]);

  // A cache that does not answer: a debug event and nothing; a refused write keeps the memory result.
  Rig fourth;
  fourth.cache->broken = true;
  EXPECT_EQ(fourth.tap->peaks(s), nullptr);
  EXPECT_EQ(events.find("przestrzeń cache nie odpowiada")->level, te_graph::log::Level::Debug);
  fourth.cache->broken = false;
  fourth.cache->refuse = true;
  fourth.run(TapJob::peaks(s));
  EXPECT_EQ(events.count("fala policzona, ale nie zapisana"), 1);
  EXPECT_NE(fourth.tap->peaks(s), nullptr);
  EXPECT_FALSE(fourth.tap->failure(TapJob::peaks(s)).has_value());
}

// [start, end) in seconds of every silence ffmpeg's silencedetect printed.
std::vector<std::pair<double, double>> ffmpeg_silences() {
  std::ifstream in(fixture_dir / "gaps.silences.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<double, double>> out;
  const std::regex start("silence_start: ([0-9.]+)"), end("silence_end: ([0-9.]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), start), stop; it != stop; ++it)
    out.push_back({std::stod((*it)[1]), 0});
  std::size_t i = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), end), stop; it != stop && i < out.size(); ++it, ++i)
    out[i].second = std::stod((*it)[1]);
  return out;
}

TEST(TapJobs, SilencesAgreeWithFfmpeg) {
  Rig rig;
  const auto s = fixture("gaps.mkv", 4, false);
  const SilenceSettings settings{-40, 3, 0.5};
  rig.run(TapJob::silence(s, settings));
  ASSERT_FALSE(rig.tap->failure(TapJob::silence(s, settings)).has_value());
  auto found = rig.tap->inner()->cached_silence(s, settings);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(rig.cache->entries.count(silence_name(s, settings)), 1u);
  const auto want = ffmpeg_silences();
  ASSERT_EQ(want.size(), 2u);
  ASSERT_EQ(found->ranges.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double a = double(found->ranges[i].first) / found->rate, b = double(found->ranges[i].second) / found->rate;
    EXPECT_NEAR(a, want[i].first, 0.06) << i;
    EXPECT_NEAR(b, want[i].second, 0.06) << i;
  }
}

TEST(TapJobs, AudioBlocksAtZeroHertzAndNoBlocks) {
  auto blocks = [](int n) {
    return [n, k = 0]() mutable -> std::expected<std::optional<te_media::reader::AudioBlock>, te_media::error::MediaError> {
      if (k++ >= n) return std::optional<te_media::reader::AudioBlock>();
      te_media::reader::AudioBlock b;
      b.channels.assign(2, std::vector<float>(4800, 0.0f));
      return b;
    };
  };
  const Cancel cancel;
  const SilenceSettings settings{-40, 3, 0.5};
  auto silent = jobs::silences_of(blocks(10), 0, 2, settings, cancel);
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(silent->rate, 48000u);
  EXPECT_EQ(silent->frames, 48000u);
  auto pyramid = jobs::peaks_of(blocks(10), 0, 2, cancel);
  ASSERT_TRUE(pyramid.has_value());
  EXPECT_EQ(pyramid->rate, 0u);
  EXPECT_EQ(pyramid->channels, 2u);
  // No block at all: empty results for the part's channel count, not failures.
  auto none = jobs::peaks_of(blocks(0), 44100, 6, cancel);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->channels, 6u);
  EXPECT_EQ(none->frames, 0u);
  EXPECT_TRUE(jobs::silences_of(blocks(0), 44100, 6, settings, cancel)->ranges.empty());
  // A set flag stops after the block it read; nothing is made.
  Cancel stop;
  stop.cancel();
  auto stopped = jobs::peaks_of(blocks(10), 48000, 2, stop);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_FALSE(stopped.error().has_value());
}

TEST(TapJobs, Thumbnails) {
  Rig rig;
  const auto s = fixture("pan.mkv", 1, true);
  struct Case {
    RationalTime every;
    std::uint32_t cell;
    std::optional<std::size_t> cells;  // none: the job fails
  };
  const Case cases[] = {
      {{5, r25}, 32, 5},                                  // 0, 0.2, … 0.8 s
      {{3, Rational::constant(1, 1)}, 32, 1},             // longer than the source: one, at 0
      {{1, r25}, 0, std::nullopt},                        // cell sizes 1 to 512
      {{1, r25}, 513, std::nullopt},
      {{1, Rational::constant(-25, 1)}, 32, std::nullopt},  // a rate that is not positive
      {{1, Rational::constant(1000, 1)}, 512, std::nullopt},  // 1000 cells of 512 rows: refused at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.every.ticks << "@" << c.every.rate.num() << " cell " << c.cell);
    const auto job = TapJob::thumbnails(s, c.every, c.cell);
    rig.run(job);
    auto atlas = rig.tap->thumbnails(s, c.every, c.cell);
    if (!c.cells) {
      EXPECT_EQ(atlas, nullptr);
      auto why = rig.tap->failure(job);
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find(c.every.rate.num() <= 0 ? "znacznik czasu z kontenera nie jest czasem silnika"
                                                  : "nie da się zbudować klatki z wyjścia dekodera"),
                std::string::npos)
          << *why;
      continue;
    }
    ASSERT_NE(atlas, nullptr) << rig.tap->failure(job).value_or("");
    EXPECT_EQ(atlas->cells.size(), *c.cells);
    EXPECT_EQ(atlas->sheet.size().height, c.cell * *c.cells);
    EXPECT_EQ(rig.cache->entries.count(thumbs_name(s, c.every, c.cell)), 1u);
  }
  EXPECT_EQ(jobs::thumbnail_count(RationalTime{1, Rational::constant(1, 1)}, RationalTime{0, r25}).value(), 4096u);
}

TEST(TapJobs, ThumbnailTableIsBoundedLeastRecentlyUsedOut) {
  // Each 32-pixel sheet of 5 cells holds 32 x 160 x 4 bytes; the table keeps two of them.
  Rig rig(2 * 32 * 160 * 4 + 2 * 5 * 16);
  const auto s = fixture("pan.mkv", 1, true);
  const RationalTime a{5, r25}, b{6, r25}, c{7, r25};
  rig.run(TapJob::thumbnails(s, a, 32));
  rig.run(TapJob::thumbnails(s, b, 32));
  ASSERT_NE(rig.tap->thumbnails(s, a, 32), nullptr);  // a is now used after b
  rig.run(TapJob::thumbnails(s, c, 32));
  EXPECT_LE(rig.tap->inner()->thumbnail_bytes(), 2u * 32 * 160 * 4 + 2 * 5 * 16);
  const int reads = rig.cache->reads;
  EXPECT_NE(rig.tap->thumbnails(s, a, 32), nullptr);
  EXPECT_EQ(rig.cache->reads, reads);  // still in memory
  // b went out; it comes back from the cache.
  EXPECT_NE(rig.tap->thumbnails(s, b, 32), nullptr);
  EXPECT_EQ(rig.cache->reads, reads + 1);
}

TEST(TapJobs, CameraMotionOfAPan) {
  Rig rig;
  const auto s = fixture("pan.mkv", 1, true);
  const auto all = TapJob::stabilise(s, std::nullopt);
  rig.run(all);
  auto list = rig.tap->shake(all);
  ASSERT_NE(list, nullptr) << rig.tap->failure(all).value_or("");
  ASSERT_EQ(list->size(), 25u);
  EXPECT_EQ((*list)[0].dx, 0.0f);
  EXPECT_EQ((*list)[0].dy, 0.0f);
  EXPECT_EQ((*list)[0].rotation, 0.0f);
  // The crop window moves 2 of 160 pixels a frame: the picture shifts by a steady 1/80 width.
  // The reduction to the patch grid moves each step's measure by up to two thirds of a cell
  // (1.6 cells a step); their mean is the pan's.
  double sum = 0;
  for (std::size_t i = 1; i < list->size(); ++i) {
    EXPECT_NEAR(std::fabs((*list)[i].dx), 2.0 / 160, 0.005) << i;
    EXPECT_GT((*list)[i].dx * (*list)[1].dx, 0.0f) << i;  // always the same way
    EXPECT_NEAR((*list)[i].dy, 0.0, 1.0 / 128) << i;  // within one patch row
    sum += std::fabs((*list)[i].dx);
  }
  EXPECT_NEAR(sum / static_cast<double>(list->size() - 1), 2.0 / 160, 0.0015) << "mean step";
  EXPECT_TRUE(rig.cache->entries.empty());  // camera motion is never cached

  // The whole source as the analysis exports ask for it: every frame is measured, the last too.
  const auto whole = TapJob::stabilise(s, te_factory::stabilise::whole(s));
  rig.run(whole);
  ASSERT_NE(rig.tap->shake(whole), nullptr) << rig.tap->failure(whole).value_or("");
  EXPECT_EQ(rig.tap->shake(whole)->size(), 25u);
  const auto tail = TapJob::stabilise(s, TimeRange{{20, r25}, {5, r25}});
  rig.run(tail);
  ASSERT_NE(rig.tap->shake(tail), nullptr);
  EXPECT_EQ(rig.tap->shake(tail)->size(), 5u);

  const auto one = TapJob::stabilise(s, TimeRange{{3, r25}, {1, r25}});
  rig.run(one);
  ASSERT_NE(rig.tap->shake(one), nullptr);
  ASSERT_EQ(rig.tap->shake(one)->size(), 1u);
  EXPECT_EQ((*rig.tap->shake(one))[0].dx, 0.0f);
  const auto empty = TapJob::stabilise(s, TimeRange{{3, r25}, {0, r25}});
  rig.run(empty);
  ASSERT_NE(rig.tap->shake(empty), nullptr);
  EXPECT_TRUE(rig.tap->shake(empty)->empty());

  // A source without pictures fails, and the failure is kept under the key.
  const auto sound = TapJob::stabilise(fixture("gaps.mkv", 4, false, 2), std::nullopt);
  rig.run(sound);
  EXPECT_EQ(rig.tap->shake(sound), nullptr);
  EXPECT_TRUE(rig.tap->failure(sound).has_value());
}

TEST(TapLifetime, ACancelledJobStoresNothing) {
  Rig rig;
  const auto s = fixture("pan.mkv", 1, true);
  const auto job = TapJob::stabilise(s, std::nullopt);
  {
    Blocker hold(*rig.pool);
    auto h = rig.tap->request(job);
    h.cancel.cancel();
    hold.release();
    h.wait();
  }
  EXPECT_EQ(rig.tap->shake(job), nullptr);
  EXPECT_FALSE(rig.tap->failure(job).has_value());
  EXPECT_EQ(rig.opener->counters.opens, 0);
  // A later request starts afresh.
  rig.run(job);
  EXPECT_NE(rig.tap->shake(job), nullptr);
}

TEST(TapLifetime, DroppingATapCancelsWhatItQueued) {
  Rig rig;
  std::vector<JobHandle> handles;
  auto pool = rig.pool;
  std::shared_ptr<Inner> inner = rig.tap->inner();
  // The worker is held by a job that ends only once the tap has cancelled its jobs.
  std::atomic<bool> first_cancelled{false};
  std::shared_ptr<std::vector<JobHandle>> seen = std::make_shared<std::vector<JobHandle>>();
  std::mutex seen_lock;
  pool->submit([&](const Cancel&) {
    for (;;) {
      {
        std::lock_guard g(seen_lock);
        if (!seen->empty() && seen->front().cancel.is_cancelled()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    first_cancelled = true;
  }, 0);
  const auto pan = fixture("pan.mkv", 1, true);
  const auto gaps = fixture("gaps.mkv", 4, false, 2);
  const std::vector<TapJob> jobs = {TapJob::stabilise(pan, std::nullopt), TapJob::peaks(gaps),
                                    TapJob::thumbnails(pan, RationalTime{1, r25}, 64),
                                    TapJob::silence(gaps, SilenceSettings{-40, 3, 0.5})};
  for (const auto& j : jobs) {
    auto h = rig.tap->request(j);
    std::lock_guard g(seen_lock);
    seen->push_back(h);
    handles.push_back(h);
  }
  pool.reset();
  rig.pool.reset();
  rig.tap.reset();  // returns once the worker has skipped the cancelled jobs
  EXPECT_TRUE(first_cancelled);
  for (const auto& h : handles) {
    EXPECT_TRUE(h.is_done());
    EXPECT_TRUE(h.cancel.is_cancelled());
  }
  EXPECT_EQ(rig.opener->counters.opens, 0);
  EXPECT_EQ(inner->shake(jobs[0].key()), nullptr);
  EXPECT_EQ(inner->failure(jobs[1].key()), std::nullopt);
}

}  // namespace
