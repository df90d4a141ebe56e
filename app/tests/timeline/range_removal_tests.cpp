// Removing many time ranges at once against the plain form of the same rule: every range walks
// every clip and takes itself out of what the ranges before it left. Seeded random timelines with
// locked tracks, groups, reversed and sped-up clips, and ranges that overlap, touch, come in any
// order, are empty, inverted or not finite, must give the same clips, in the same order, with the
// same ids and bit-for-bit the same times, and the holder one undo step or none.
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>

#include "bloc/editor/keep_cut.hpp"
#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/zone_ops.hpp"
#include "edit_fixture.hpp"

using namespace edit_test;
using talvo::service::engine::TimeGrid;

namespace {

// The rule walked plainly, range by range over every clip; ripple shifts are summed beside each
// clip in the order the ranges come and added once at the end. Every cut makes both pieces.
std::optional<Clips> plainRemoval(const Clips& clips, const Tracks& tracks, const std::vector<Range>& ranges,
                                  bool ripple, std::int64_t& idSeq, const TimeGrid& grid) {
    struct Item {
        Ptr<TimelineClip> clip;
        double shift;
        bool locked;
        double start() const { return clip->start + shift; }
        double end() const { return clip->end() + shift; }
        TimelineClip placed() const {
            TimelineClip c = *clip;
            c.start += shift;
            return c;
        }
    };
    std::vector<Item> items;
    for (const auto& c : clips) items.push_back({c, 0, isLockedIn(tracks, c->trackId)});
    bool any = false;
    for (const auto& r : ranges) {
        const double a = r.start, b = r.end;
        if (!std::isfinite(a) || !std::isfinite(b) || !(b > a)) continue;
        const double length = b - a;
        std::vector<Item> next;
        for (const auto& it : items) {
            if (it.locked) {
                next.push_back(it);
                continue;
            }
            const double s = it.start(), e = it.end();
            if (!(s < b && e > a)) {
                next.push_back(it);
                if (ripple && s >= b) {
                    next.back().shift -= length;
                    any = true;
                }
            } else if (s >= a && e <= b) {
                any = true;
            } else if (s < a && e > b) {
                auto [left, rest] = cutClip(it.placed(), a - s, grid);
                TimelineClip right = cutClip(rest, b - a, grid).right;
                right.id = mintedId("zx", idSeq);
                next.push_back({share(std::move(left)), 0, false});
                next.push_back({share(std::move(right)), ripple ? -length : 0, false});
                any = true;
            } else if (s >= a) {
                next.push_back({share(cutClip(it.placed(), b - s, grid).right), ripple ? -length : 0, false});
                any = true;
            } else {
                next.push_back({share(cutClip(it.placed(), a - s, grid).left), 0, false});
                any = true;
            }
        }
        items = std::move(next);
    }
    if (!any) return std::nullopt;
    Clips out;
    for (const auto& it : items) out.push_back(it.shift == 0 ? it.clip : share(it.placed()));
    return out;
}

struct Scene {
    Clips clips;
    Tracks tracks;
    std::vector<Range> ranges;
};

// Times on a quarter-second grid (so edges meet exactly) or anywhere, as the dice say.
double timeOn(std::mt19937_64& rng, double limit) {
    if (rng() % 2) return static_cast<double>(rng() % static_cast<std::uint64_t>(limit * 4)) / 4;
    return std::uniform_real_distribution<double>(0, limit)(rng);
}

Scene randomScene(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Scene scene;
    const char* ids[] = {"v2", "v1", "a1", "a2"};
    for (const char* id : ids) {
        TimelineTrack t;
        t.id = id;
        t.locked = rng() % 4 == 0;
        scene.tracks.push_back(share(std::move(t)));
    }
    const char* trackIds[] = {"v2", "v1", "a1", "a2", "gone"};  // "gone" is in no list: unlocked
    const double speeds[] = {1, 1, 1, 0.5, 2, -1};
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
        TimelineClip c;
        c.id = "c" + std::to_string(i);
        c.trackId = trackIds[rng() % 5];
        c.path = "/m/take_" + std::to_string(rng() % 3) + ".mov";
        c.start = timeOn(rng, 60);
        c.duration = rng() % 10 == 0 ? 0 : std::max(timeOn(rng, 12), 0.25);
        c.sourceStart = timeOn(rng, 5);
        c.speed = speeds[rng() % 6];
        if (rng() % 6 == 0) c.speedRamp = {{0, 1}, {0.5, 2}, {1, 0.5}};
        if (rng() % 3 == 0) c.groupId = "g" + std::to_string(rng() % 4);
        if (rng() % 3 == 0) c.markers.push_back(ClipMarker{c.duration / 2, MarkerCategory::scene, "m"});
        if (rng() % 3 == 0) c.gainEnv = {{0, 1}, {25, 0.5}, {100, 1}};
        scene.clips.push_back(share(std::move(c)));
    }
    const int m = static_cast<int>(rng() % 24);
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (int i = 0; i < m; ++i) {
        const double a = timeOn(rng, 70);
        double b = a + timeOn(rng, 8);  // an empty range when the dice give 0
        switch (rng() % 12) {
            case 0: b = a - 1; break;           // inverted
            case 1: b = odd[rng() % 2]; break;  // not finite
            case 2:  // ending where the one before starts
                if (!scene.ranges.empty() && a < scene.ranges.back().start) b = scene.ranges.back().start;
                break;
            default: break;
        }
        scene.ranges.push_back({a, b});
    }
    return scene;
}

// The usable ranges latest first, as the holder orders them.
std::vector<Range> latestFirst(std::vector<Range> ranges) {
    std::erase_if(ranges, [](const Range& r) { return !std::isfinite(r.start) || !std::isfinite(r.end) || !(r.end > r.start); });
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start > b.start; });
    return ranges;
}

// Same clips in the same order, bit for bit, and an untouched clip handed on as the same record.
void expectSame(const std::optional<Clips>& got, const std::optional<Clips>& want, const Clips& input,
                const std::string& what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (!want) return;
    ASSERT_EQ(got->size(), want->size()) << what;
    std::unordered_set<const TimelineClip*> inputs;
    for (const auto& c : input) inputs.insert(c.get());
    for (std::size_t i = 0; i < want->size(); ++i) {
        const auto &g = *(*got)[i], &w = *(*want)[i];
        ASSERT_EQ(g.id, w.id) << what << " at " << i;
        // Exact: the same arithmetic in the same order.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(g.start), std::bit_cast<std::uint64_t>(w.start)) << what << " " << w.id;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(g.duration), std::bit_cast<std::uint64_t>(w.duration)) << what << " " << w.id;
        EXPECT_TRUE(g == w) << what << " " << w.id;
        EXPECT_EQ(inputs.contains(&g), inputs.contains(&w)) << what << " " << w.id;
    }
}

TEST(RangeRemoval, ManyRangesAtOnceMatchThePlainWalk) {
    const TimeGrid grid{25, 1};
    int changed = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        const auto scene = randomScene(seed);
        const auto merged = mergeRanges(latestFirst(scene.ranges));
        const std::vector<std::pair<const char*, std::vector<Range>>> orders = {
            {"as given", scene.ranges},
            {"latest first", latestFirst(scene.ranges)},
            {"merged, latest first", latestFirst(merged)},
            {"merged, earliest first", merged},
        };
        for (const auto& [order, ranges] : orders)
            for (bool ripple : {true, false}) {
                const std::string what = "seed " + std::to_string(seed) + ", " + order + (ripple ? ", ripple" : "");
                std::int64_t seqGot = 7, seqWant = 7;
                auto got = removeRangesFrom(scene.clips, scene.tracks, ranges, ripple, seqGot, grid);
                auto want = plainRemoval(scene.clips, scene.tracks, ranges, ripple, seqWant, grid);
                expectSame(got, want, scene.clips, what);
                EXPECT_EQ(seqGot, seqWant) << what;
                changed += want.has_value();
                if (::testing::Test::HasFailure()) return;
            }
    }
    EXPECT_GT(changed, 1000);  // the scenes do cut
}

// Clip times that sums of range lengths do not land on exactly: the shifted clips meet the next
// ranges a rounding error away from their edges.
TEST(RangeRemoval, RoundingAtTouchingRangesMatchesThePlainWalk) {
    const TimeGrid grid{30000, 1001};
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        std::mt19937_64 rng(seed);
        Clips clips;
        for (int i = 0; i < 30; ++i) {
            TimelineClip c;
            c.id = "c" + std::to_string(i);
            c.trackId = i % 2 ? "v1" : "a1";
            c.start = i * 0.1 + (rng() % 2 ? 0.1 * (rng() % 7) : 0);
            c.duration = 0.1 * static_cast<double>(1 + rng() % 5);
            c.path = "/m/a.mov";
            clips.push_back(share(std::move(c)));
        }
        std::vector<Range> ranges;
        double at = 0.3;
        for (int i = 0; i < 12; ++i) {
            const double end = at + 0.1 * static_cast<double>(1 + rng() % 3);
            ranges.push_back({at, end});
            at = rng() % 2 ? end : end + 0.1 * static_cast<double>(rng() % 3);  // touching or apart
        }
        for (bool ripple : {true, false}) {
            const auto latest = latestFirst(ranges);
            std::int64_t seqGot = 0, seqWant = 0;
            auto got = removeRangesFrom(clips, {}, latest, ripple, seqGot, grid);
            auto want = plainRemoval(clips, {}, latest, ripple, seqWant, grid);
            expectSame(got, want, clips, "seed " + std::to_string(seed) + (ripple ? " ripple" : ""));
            EXPECT_EQ(seqGot, seqWant);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

struct HolderRanges : EditFixture {};

// The holder orders the ranges latest first and makes one undo step, or none when nothing changes.
TEST_F(HolderRanges, OneStepOrNoneAndThePlainWalksClips) {
    const TimeGrid grid{25, 1};
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        auto scene = randomScene(seed);
        cubit = std::make_unique<TimelineCubit>(nullptr, loop);
        std::vector<TimelineClip> clips;
        for (auto& c : scene.clips) {
            auto copy = *c;
            if (copy.trackId == "gone") copy.trackId = "v1";
            clips.push_back(std::move(copy));
        }
        place(clips);
        if (seed % 3 == 0) lock("a1");
        const auto before = s().clips;
        const bool ripple = seed % 2;
        std::int64_t seq = 0;  // a fresh holder mints from 0
        auto want = plainRemoval(*before, *s().tracks, latestFirst(scene.ranges), ripple, seq, grid);
        const auto depth = cubit->undoDepth();
        cubit->removeRanges(scene.ranges, ripple);
        const std::string what = "seed " + std::to_string(seed);
        if (!want) {
            EXPECT_EQ(s().clips, before) << what;
            EXPECT_EQ(cubit->undoDepth(), depth) << what;
            continue;
        }
        expectSame(*s().clips, want, *before, what);
        EXPECT_EQ(cubit->undoDepth(), depth + 1) << what;
        cubit->undo();
        EXPECT_EQ(s().clips, before) << what;
    }
}

}  // namespace
