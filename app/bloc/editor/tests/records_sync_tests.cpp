// Transcript records and their JSON, the date-time texts, and multicam synchronisation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bloc/editor/date_time.hpp"
#include "bloc/editor/multicam_sync.hpp"
#include "bloc/editor/transcript_records.hpp"

using namespace talvo::bloc::editor;
using namespace std::chrono;

namespace {

// Runs the body with TZ set, so local-time texts are known.
struct Zone {
    // `had` tells an unset TZ from an empty one, so the destructor can restore either exactly.
    std::string saved;
    bool had;
    explicit Zone(const char* tz) {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        // The text is copied before setenv, which may invalidate the pointer from getenv.
        if (had) saved = old;
        setenv("TZ", tz, 1);
        // The C library picks up the new TZ here. The setting holds for the whole process, so it
        // affects local times outside the test body too while the object lives.
        tzset();
    }
    // Nested zones unwind in reverse order: an inner one gives back the outer one's TZ, and the
    // outer one then gives back the original.
    ~Zone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

// Adds up a UTC instant from its parts, with no checks, so the date has to exist. Instants before
// 1970 come out negative.
DateTime utc(int y, unsigned m, unsigned d, int h, int min, int s, int us = 0) {
    return DateTime(sys_days(year_month_day(year(y), month(m), day(d))) + hours(h) + minutes(min) + seconds(s) +
                    microseconds(us));
}

}  // namespace

TEST(DateTime, WritesLocalTimeWithMillisecondsAndMicrosecondsWhenPresent) {
    Zone zone("UTC");
    // 120000 µs are whole milliseconds, so three digits suffice. The 120005 in the next case needs
    // six.
    EXPECT_EQ(formatLocalDateTime(utc(2026, 12, 15, 9, 5, 3, 120000)), "2026-12-15T09:05:03.120");
    EXPECT_EQ(formatLocalDateTime(utc(2026, 12, 15, 9, 5, 3, 120005), ' '), "2026-12-15 09:05:03.120005");
    // This is 1 µs before the epoch, a count of -1. Truncating it toward zero would land in 1970,
    // so the seconds have to be rounded down.
    EXPECT_EQ(formatLocalDateTime(utc(1969, 12, 31, 23, 59, 59, 999999)), "1969-12-31T23:59:59.999999");
    // A POSIX rule instead of a zone name needs no zone database. The sign is reversed there:
    // CET-1 is one hour ahead of UTC, and summer time adds another, so 10:00 UTC reads 12:00 in
    // July.
    Zone warsaw("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(formatLocalDateTime(utc(2026, 7, 1, 10, 0, 0)), "2026-07-01T12:00:00.000");
}

TEST(DateTime, ReadsLenientIsoTexts) {
    Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char* text;
        std::optional<DateTime> want;
    };
    // Texts without a zone count as local time, so a bare 2026-12-15 is midnight CET, or 23:00 UTC
    // the day before. A given offset is subtracted: 09:05:03+02:30 is 06:35:03 UTC. The date has
    // to exist, and 2026 has no 29 February.
    const std::vector<Case> cases{
        {"2026-12-15", utc(2026, 12, 14, 23, 0, 0)},
        {"2026-12-15T09:05", utc(2026, 12, 15, 8, 5, 0)},
        {"2026-12-15 09:05:03.120005", utc(2026, 12, 15, 8, 5, 3, 120005)},
        {"2026-07-01T12:00:00.5", utc(2026, 7, 1, 10, 0, 0, 500000)},
        {"2026-12-15T09:05:03Z", utc(2026, 12, 15, 9, 5, 3)},
        {"2026-12-15T09:05:03.1234567Z", std::nullopt},  // more than 6 fraction digits
        {"2026-12-15T09:05:03+02:30", utc(2026, 12, 15, 6, 35, 3)},
        {"2026-12-15T09:05:03-01:00", utc(2026, 12, 15, 10, 5, 3)},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-15T25:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2026-12-15T", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIsoDateTime(c.text), c.want) << c.text;
    // Summer time begins at 01:00 UTC that day, so this instant is 03:30 local, half an hour after
    // the jump. The 7 µs force the six-digit form, without which the round trip would lose them.
    const auto now = utc(2026, 3, 29, 1, 30, 0, 7);  // across the summer-time change
    EXPECT_EQ(parseIsoDateTime(formatLocalDateTime(now)), now);
}

TEST(TranscriptRecords, RoundTripWithOmissions) {
    // Empty words and an unset speaker and language leave no keys behind. The comparison is on the
    // dumped text, so it fixes the key order and the form 1.0 for whole numbers as well.
    const TranscriptSegment bare{1, 2, "hi", {}, {}, {}};
    EXPECT_EQ(bare.toJson().dump(), R"({"start":1.0,"end":2.0,"text":"hi"})");
    EXPECT_EQ(TranscriptSegment::fromJson(bare.toJson()), bare);

    const TranscriptSegment full{0.5, 3.25, "Dzień dobry", {{0.5, 1.0, "Dzień"}, {1.1, 3.25, "dobry"}},
                                 std::string("S1"), std::string("pl")};
    EXPECT_EQ(full.toJson().dump(),
              R"({"start":0.5,"end":3.25,"text":"Dzień dobry","words":[{"start":0.5,"end":1.0,"text":"Dzień"},)"
              R"({"start":1.1,"end":3.25,"text":"dobry"}],"speaker":"S1","language":"pl"})");
    // Going through text and not just the Json object also covers number formatting and UTF-8.
    EXPECT_EQ(TranscriptSegment::fromJson(Json::parse(full.toJson().dump())), full);

    MediaTranscript t{"/media/a.mp4", "pl", utc(2026, 12, 15, 9, 5, 3, 120000), {full, bare}, std::string("standard")};
    const auto back = MediaTranscript::fromJson(Json::parse(t.toJson().dump()));
    EXPECT_EQ(back.path, t.path);
    EXPECT_EQ(back.language, "pl");
    EXPECT_EQ(back.createdAt, t.createdAt);
    EXPECT_EQ(back.segments, t.segments);
    EXPECT_EQ(back.model, "standard");
    // An unset model drops its key and does not become null.
    t.model.reset();
    EXPECT_FALSE(t.toJson().contains("model"));
    EXPECT_EQ(t.toJson().begin().key(), "path");
}

TEST(TranscriptRecords, DefaultsAndIntegers) {
    // The time of reading is passed in, so the default for a missing or unreadable createdAt can
    // be compared exactly.
    const auto readAt = utc(2030, 1, 1, 0, 0, 0);
    // An integer is accepted where a double is stored, so 3 becomes 3.0. A null counts like a
    // missing key: `end` falls back to 0 and `words` to an empty list.
    const auto t = MediaTranscript::fromJson(Json::parse(R"({"segments":[{"start":3,"end":null,"words":null}]})"), readAt);
    EXPECT_EQ(t.language, "unknown");
    EXPECT_EQ(t.path, "");
    EXPECT_EQ(t.createdAt, readAt);
    ASSERT_EQ(t.segments.size(), 1u);
    EXPECT_EQ(t.segments[0].start, 3.0);
    EXPECT_EQ(t.segments[0].end, 0.0);
    EXPECT_TRUE(t.segments[0].words.empty());
    EXPECT_FALSE(t.segments[0].speaker);
    // A createdAt that is text but no date falls back to the time of reading and does not throw,
    // unlike the wrong types in the next test.
    EXPECT_EQ(MediaTranscript::fromJson(Json::parse(R"({"createdAt":"not a date"})"), readAt).createdAt, readAt);
    EXPECT_TRUE(MediaTranscript::fromJson(Json::object(), readAt).segments.empty());
}

TEST(TranscriptRecords, WrongTypesFailNamingThePath) {
    struct Case {
        const char* json;
        const char* where;
    };
    // A missing key gets a default, but a present value of the wrong type is an error. The path
    // counts from the outermost record, with list indices from 0, so a bad second segment is
    // reported as segments[1].
    const std::vector<Case> cases{
        {R"({"segments":[{"start":"3"}]})", "transcript.segments[0].start"},
        {R"({"segments":{}})", "transcript.segments"},
        {R"({"segments":[{"words":[{"text":1}]}]})", "transcript.segments[0].words[0].text"},
        {R"({"segments":[{},{"words":"a b"}]})", "transcript.segments[1].words"},
        {R"({"segments":[{"words":[3]}]})", "transcript.segments[0].words[0]"},
        {R"({"segments":[7]})", "transcript.segments[0]"},
        {R"({"path":5})", "transcript.path"},
        {R"({"model":false})", "transcript.model"},
        {R"([])", "transcript"},
    };
    for (const auto& c : cases) {
        try {
            MediaTranscript::fromJson(Json::parse(c.json));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << c.json << " was read";
        } catch (const TranscriptFormatError& e) {
            // rfind from position 0 tests for a prefix. The colon makes the path complete: without
            // it "transcript.segments" would also accept an error at "transcript.segments[0]".
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.where) + ":", 0), 0u) << e.what();
        }
    }
}

TEST(TranscriptRecords, EqualityAndHash) {
    const TranscriptSegment a{0, 1, "ab", {{0, 0.5, "a"}, {0.5, 1, "b"}}, {}, {}};
    auto b = a;
    b.words[1].text = "c";
    EXPECT_NE(a, b);
    // Unequal segments may share a hash, but equal ones must not differ in it, so leaving out the
    // words is allowed.
    EXPECT_EQ(a.hash(), b.hash());  // the words do not enter the hash
    auto swapped = a;
    std::swap(swapped.words[0], swapped.words[1]);
    EXPECT_NE(a, swapped);
    auto spoken = a;
    spoken.speaker = "A";
    EXPECT_NE(a, spoken);
    EXPECT_EQ((TranscriptWord{0, 1, "x"}), (TranscriptWord{0, 1, "x"}));
    EXPECT_EQ(std::hash<TranscriptWord>{}({0, 1, "x"}), std::hash<TranscriptWord>{}({0, 1, "x"}));
    // The new start, end and words replace the old ones while the text carries over. The empty
    // list is taken as given and does not mean "keep the old words".
    const auto copy = a.copyWith(5, 6, {});
    EXPECT_EQ(copy.text, "ab");
    EXPECT_EQ(copy.start, 5.0);
    EXPECT_TRUE(copy.words.empty());
}

TEST(MulticamSync, Timecodes) {
    struct Case {
        const char* text;
        double fps;
        std::optional<double> want;
    };
    // 01:00:10:12 at 25 fps is 3600 + 10 + 12/25 = 3610.48. The frame has to lie below the rate,
    // so 25 fails at 25 fps while 29 passes at 29.97. Blanks around the text are tolerated, other
    // characters are not, and a rate of zero, below zero or NaN gives nothing.
    const std::vector<Case> cases{
        {"01:00:10:12", 25, 3610.48},  {"1:00:10;12", 25, 3610.48},  {" 01:00:10.12\n", 25, 3610.48},
        {"01:00:10:25", 25, std::nullopt}, {"01:00:10:29", 29.97, 3610 + 29 / 29.97}, {"01:60:00:00", 25, std::nullopt},
        {"01:00:00", 25, std::nullopt}, {"01:00:00:1234", 25, std::nullopt}, {"01:00:10:12", 0, std::nullopt},
        {"001:00:00:00", 25, std::nullopt}, {"01:00:10:12", -25, std::nullopt}, {"01:00:10:12", std::nan(""), std::nullopt},
        {"01:0a:10:12", 25, std::nullopt}, {"01:00:10:12x", 25, std::nullopt}, {"", 25, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseTimecode(c.text, c.fps);
        // An ASSERT, because the values are dereferenced next.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-9) << c.text;
        }
    }
    // The latest known timecode is the reference: an angle starting at 10 gets 12 - 10 = 2, and
    // the one at 12 gets 0. An angle without timecode gets 0 too.
    EXPECT_EQ(timecodeSyncOffsets({10.0, std::nullopt, 12.0}), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(timecodeSyncOffsets({std::nullopt, std::nullopt}), (std::vector<double>{0, 0}));
    EXPECT_TRUE(timecodeSyncOffsets({}).empty());
}

TEST(MulticamSync, OffsetsBySound) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> level(0, 1);
    Envelope a(500);
    for (auto& v : a) v = level(rng);
    Envelope b(300);
    // The first 50 values are unrelated noise, and from there on b repeats a. The expected offset
    // of 1.0 s below makes one envelope value 20 ms.
    for (std::size_t j = 0; j < b.size(); ++j) b[j] = j >= 50 ? a[j - 50] : level(rng);  // a shifted 50 later
    const auto offsets = autoSyncOffsets({a, b});
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_NEAR(offsets[0], 0.0, 1e-12);
    EXPECT_NEAR(offsets[1], 1.0, 1e-12);

    // An angle without sound ends with the reference's offset.
    const auto withSilent = autoSyncOffsets({b, a, {}});
    // With the order of a and b reversed, b still gets the 1 s and a stays at 0.
    EXPECT_NEAR(withSilent[0], 1.0, 1e-12);
    EXPECT_EQ(withSilent[1], 0.0);
    EXPECT_EQ(withSilent[2], 0.0);
    EXPECT_TRUE(autoSyncOffsets({}).empty());
    EXPECT_EQ(autoSyncOffsets({a}), (std::vector<double>{0}));

    EXPECT_EQ(crossCorrelationLag(Envelope(400, 0.0), a), 0);  // silence is never scored
    // One value is too little to correlate, so the lag stays 0.
    EXPECT_EQ(crossCorrelationLag({0.5}, a), 0);
}

TEST(MulticamSync, ShortEnvelopesScoreOnlyLagsWithEnoughOverlap) {
    // 20 values: the minimum overlap is 8, so lags beyond ±12 are never scored. b matches a best
    // at +15, which is out of reach; the best reachable lag wins.
    Envelope a(20), b(20);
    for (int i = 0; i < 20; ++i) a[i] = i < 5 ? 1.0 - 0.1 * i : 0.05 * (i % 3);
    // The last five values of b are the first five of a. At a lag of +15 just 20 - 15 = 5 values
    // overlap, below the minimum of 8, while a lag of 12 leaves exactly 8.
    for (int i = 0; i < 20; ++i) b[i] = i >= 15 ? a[i - 15] : 0.3 * ((i * 7) % 5);
    const auto lag = crossCorrelationLag(a, b);
    EXPECT_LE(std::abs(lag), 12);
    EXPECT_EQ(lag, detail::crossCorrelationLagDirect(a, b));
}

// The fast search has to return the very lag of the direct one, including which of several equal
// scores wins. The fixed seed and the round, lengths and limit in the message allow a failing case
// to be found again.
TEST(MulticamSync, FastSearchEqualsTheExhaustiveOne) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> level(0, 1);
    std::uniform_int_distribution<int> length(2, 700), shift(-200, 200), lagLimit(0, 50);
    for (int round = 0; round < 150; ++round) {
        const auto na = static_cast<std::size_t>(length(rng)), nb = static_cast<std::size_t>(length(rng));
        Envelope a(na), b(nb);
        // Five kinds against a limit in one round of three: 5 and 3 share no factor, so within 15
        // rounds each kind meets both cases.
        const int kind = round % 5;
        for (auto& v : a) v = level(rng);
        if (kind == 1) {  // b a shifted, noisy copy of a
            const int s = shift(rng);
            for (std::size_t j = 0; j < nb; ++j) {
                // With s = 50, b[50] is taken from a[0]. The subtraction is signed because it may
                // fall before the start of a, where noise is used.
                const auto src = static_cast<long>(j) - s;
                b[j] = src >= 0 && src < static_cast<long>(na) ? a[static_cast<std::size_t>(src)] * 0.9 + 0.01 * level(rng)
                                                               : level(rng);
            }
        } else if (kind == 2) {  // long flat stretches with a few steps
            double value = 0.2;
            // The assignment inside the condition takes a new level in about 2 % of the steps and
            // otherwise repeats the last one. `value` carries over from a into b.
            for (auto& v : a) v = (level(rng) < 0.02 ? value = level(rng) : value);
            for (auto& v : b) v = (level(rng) < 0.02 ? value = level(rng) : value);
        } else if (kind == 3) {  // quantised levels, so scores tie exactly
            // This gives 0, 0.5 or 1, which doubles hold exactly.
            for (auto& v : a) v = std::floor(level(rng) * 3) / 2;
            for (auto& v : b) v = std::floor(level(rng) * 3) / 2;
        } else if (kind == 4) {  // high levels varying right about the flatness limit
            for (auto& v : a) v = 0.95 + 0.0035 * level(rng);
            for (auto& v : b) v = 0.95 + 0.0035 * level(rng);
        } else {
            for (auto& v : b) v = level(rng);
        }
        const std::int64_t limit = round % 3 == 0 ? lagLimit(rng) : 0;
        EXPECT_EQ(crossCorrelationLag(a, b, limit), detail::crossCorrelationLagDirect(a, b, limit))
            << "round " << round << " lengths " << na << " " << nb << " limit " << limit;
    }
    // Exact copies (a perfect score at many lags of a periodic signal) and a constant.
    Envelope periodic(300);
    // The signal repeats after 10 values, so lags 0, 10, 20 and so on match equally well and the
    // choice among them has to agree.
    for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = (i % 10) / 10.0;
    EXPECT_EQ(crossCorrelationLag(periodic, periodic), detail::crossCorrelationLagDirect(periodic, periodic));
    Envelope flat(300, 0.7);
    // A constant has no variation to correlate, so the answer is lag 0.
    EXPECT_EQ(crossCorrelationLag(flat, periodic), 0);
}
