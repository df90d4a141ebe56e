// EQ curve, gain normalisation, chapters, title suggestions, note timestamps and the text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bloc/editor/audio_normalize.hpp"
#include "bloc/editor/auto_chapters.hpp"
#include "bloc/editor/editor_text.hpp"
#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/note_timestamps.hpp"
#include "bloc/editor/title_gen.hpp"

using namespace talvo::bloc::editor;

namespace {

// |H(e^jω)| in dB from the transfer function itself, as an independent check of the formula.
double complexMagDb(const EqBiquad& q, double frequency) {
    // Puts z on the unit circle at the angle of the probe frequency, so 1/z is the one-sample
    // delay of the transfer function. At half of kEqSampleRate the angle is pi and z is -1.
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * frequency / kEqSampleRate);
    const auto zi = 1.0 / z;
    // The denominator starts at a literal 1.0, so the five coefficients must already be divided by
    // a0.
    const auto h = (q.b0 + q.b1 * zi + q.b2 * zi * zi) / (1.0 + q.a1 * zi + q.a2 * zi * zi);
    return 20.0 * std::log10(std::abs(h));
}

// The three empty braces stand for the words, the speaker and one more optional field, none of
// which these tests need.
TranscriptSegment segment(double start, double end, std::string text) { return {start, end, std::move(text), {}, {}, {}}; }

}  // namespace

TEST(EqCurve, AxisMapping) {
    EXPECT_DOUBLE_EQ(unitToFreq(0), 20.0);
    EXPECT_NEAR(unitToFreq(1), 20000.0, 1e-9);
    // The axis is logarithmic: half way is 20 * sqrt(1000) = 632.46 Hz, the geometric mean of 20
    // and 20000, not the arithmetic one.
    EXPECT_NEAR(unitToFreq(0.5), 632.4555320336759, 1e-9);
    // Positions outside 0..1 are clamped before the mapping, and frequencies outside 20..20000 are
    // clamped on the way back.
    EXPECT_DOUBLE_EQ(unitToFreq(-3), 20.0);
    EXPECT_NEAR(unitToFreq(7), 20000.0, 1e-9);
    EXPECT_EQ(freqToUnit(10), 0.0);
    EXPECT_EQ(freqToUnit(30000), 1.0);
    // The two mappings must be inverses within the range, or a handle dragged on the curve would
    // drift on each conversion.
    for (double u : {0.0, 0.125, 0.5, 0.77, 1.0}) EXPECT_NEAR(freqToUnit(unitToFreq(u)), u, 1e-12);
}

TEST(EqCurve, BandsAndUnity) {
    EXPECT_EQ(eqBandKey(EqBand::mid), "mid");
    EXPECT_EQ(eqBandFromKey("high"), EqBand::high);
    EXPECT_FALSE(eqBandFromKey("treble"));
    EXPECT_EQ(eqBandText(EqBand::low), "EqBand.low");
    // Gains this close to zero must give the unity filter exactly, not merely a filter near it,
    // hence EXPECT_EQ on the whole struct.
    for (double g : {0.0, 0.005, -0.009}) {
        EXPECT_EQ(eqPeak(1000, 1, g), kUnityBiquad);
        EXPECT_EQ(eqShelf(true, 1000, g), kUnityBiquad);
    }
    for (double f : {20.0, 1000.0, 19000.0}) EXPECT_EQ(biquadMagDb(kUnityBiquad, f), 0.0);
    // A numerator that vanishes at the frequency gives 0 dB, not minus infinity.
    EXPECT_EQ(biquadMagDb({0, 0, 0, 0, 0}, 1000), 0.0);
}

TEST(EqCurve, ResponseMatchesTheTransferFunction) {
    // A peak filter reaches its full gain exactly at its centre frequency, so the tolerance can be
    // tight.
    EXPECT_NEAR(biquadMagDb(eqPeak(1000, 1, 6), 1000), 6.0, 1e-9);
    // The first argument chooses the high shelf. A low shelf at 200 Hz gives its full 6 dB far
    // below the corner and about 0 dB far above it; the high shelf mirrors that.
    EXPECT_NEAR(biquadMagDb(eqShelf(false, 200, 6), 20), 6.0, 0.05);
    EXPECT_NEAR(biquadMagDb(eqShelf(false, 200, 6), 15000), 0.0, 0.05);
    EXPECT_NEAR(biquadMagDb(eqShelf(true, 5000, 6), 20), 0.0, 0.05);
    // 23000 Hz is only a little over two octaves above the 5000 Hz corner, so the shelf gets a
    // wider tolerance here than in the other checks.
    EXPECT_NEAR(biquadMagDb(eqShelf(true, 5000, 6), 23000), 6.0, 0.2);

    // The fixed seed repeats the same sequence on each run with the same standard library, so the
    // index printed on failure leads back to the same filter.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> freq(20, 20000), gain(-24, 24), q(0.1, 10), at(0, 1);
    for (int i = 0; i < 300; ++i) {
        const auto f = freq(rng), g = gain(rng);
        // Remainder 0 builds a peak, 1 a high shelf and 2 a low shelf. Only peaks draw a q, so
        // changing this choice shifts the random values of all later rounds.
        const auto filter = i % 3 == 0 ? eqPeak(f, q(rng), g) : eqShelf(i % 3 == 1, f, g);
        // Drawing the probe on the unit axis spreads it evenly over octaves; a uniform draw in Hz
        // would hardly ever test the bass.
        const double probe = unitToFreq(at(rng));
        EXPECT_NEAR(biquadMagDb(filter, probe), complexMagDb(filter, probe), 1e-9) << i;
    }
}

TEST(AudioNormalize, GainAndPeak) {
    EXPECT_NEAR(dbToLinear(-1), 0.8912509381337456, 1e-15);
    // The gain brings the peak to -1 dB: 0.89125 / 0.5 = 1.7825.
    EXPECT_NEAR(normalizeGain(0.5), 1.7825018762674913, 1e-12);
    // A peak of 0.1 would need a gain of 8.9, which is capped at 4.
    EXPECT_EQ(normalizeGain(0.1), 4.0);
    // Zero, a near-silent peak and NaN leave the level alone with a gain of 1, so noise is not
    // raised and nothing is divided by zero.
    EXPECT_EQ(normalizeGain(0), 1.0);
    EXPECT_EQ(normalizeGain(1e-6), 1.0);
    EXPECT_EQ(normalizeGain(std::nan("")), 1.0);

    // One window lasts 0.02 s, so second 1.0 is window 50. The loud values in 49 and 52 show up in
    // the result if a bound is rounded the wrong way.
    Envelope e(100, 0.1);
    e[49] = 0.9;
    e[50] = 0.3;
    e[51] = 0.4;
    e[52] = 0.8;
    EXPECT_EQ(peakInRange(e, 1.01, 1.03), 0.4);  // windows 50 and 51 only
    // An empty range has no windows and a peak of 0, and so do an empty envelope and a NaN bound.
    EXPECT_EQ(peakInRange(e, 1.0, 1.0), 0.0);
    EXPECT_EQ(peakInRange({}, 0, 1), 0.0);
    // The negative start is clamped to 0, and an end inside window 0 still takes in that whole
    // window.
    EXPECT_EQ(peakInRange(e, -5, 0.01), 0.1);
    EXPECT_EQ(peakInRange(e, 1.0, 1e300), 0.8);  // huge bounds saturate and clamp
    EXPECT_EQ(peakInRange(e, std::nan(""), 1.0), 0.0);
}

TEST(Chapters, FromTranscriptPauses) {
    EXPECT_TRUE(buildChapters({}).empty());
    const std::vector<TranscriptSegment> segs{
        segment(12, 30, "Welcome to the show"),
        segment(32, 40, "too soon for a chapter"),
        segment(52, 60, "one two three four five six seven"),
        segment(61.5, 70, "After the break we talk"),
    };
    // The first chapter is put at 0 although speech starts at 12. The pause before 32 is long
    // enough but comes too soon after 0; 52 qualifies; 61.5 is only 9.5 s after that chapter.
    const auto chapters = buildChapters(segs);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0], (Chapter{0, "Welcome to the show"}));
    EXPECT_EQ(chapters[1], (Chapter{52, "one two three four five six…"}));
    // The options are the shortest pause and the shortest chapter. With 100 s per chapter only the
    // one at 0 is left.
    EXPECT_EQ(buildChapters(segs, {1.5, 100}).size(), 1u);
    // A pause of exactly 1.5 s counts, and the chapter starts where the next segment does.
    const auto exact = buildChapters({segment(0, 60, "one two three four five six"), segment(61.5, 70, "b")});
    ASSERT_EQ(exact.size(), 2u);
    // Exactly six words fit without an ellipsis; the seventh word in the case above is what brings
    // it.
    EXPECT_EQ(exact[0].title, "one two three four five six");
    EXPECT_EQ(exact[1], (Chapter{61.5, "b"}));
    EXPECT_EQ(detail::title("  one two  three four five six  "), "one two three four five six");
    // A no-break space and a byte order mark count as white space, so nothing is left of this
    // title.
    EXPECT_EQ(detail::title("\u00a0\ufeff"), "");
}

TEST(Chapters, IntervalsScenesAndTimestamps) {
    const auto starts = [](const std::vector<Chapter>& cs) {
        std::vector<double> s;
        for (const auto& c : cs) s.push_back(c.start);
        return s;
    };
    // A chapter at 360 would leave only 40 s before the end at 400, so it is dropped. With a
    // length of 450 the rest is 90 s, half an interval, and it stays.
    auto ch = chaptersAtIntervals("Chapter", 180, 400);
    EXPECT_EQ(starts(ch), (std::vector<double>{0, 180}));
    EXPECT_EQ(ch[1].title, "Chapter 2");
    EXPECT_EQ(starts(chaptersAtIntervals("Chapter", 180, 450)), (std::vector<double>{0, 180, 360}));
    EXPECT_EQ(starts(chaptersAtIntervals("Chapter", 180, 100)), (std::vector<double>{0}));
    // A zero interval, a negative length and an endless length give no chapters rather than a loop
    // without end.
    EXPECT_TRUE(chaptersAtIntervals("Chapter", 0, 100).empty());
    EXPECT_TRUE(chaptersAtIntervals("Chapter", 10, -1).empty());
    EXPECT_TRUE(chaptersAtIntervals("Chapter", 10, std::numeric_limits<double>::infinity()).empty());
    EXPECT_TRUE(chaptersAtIntervals("Chapter", 1e-300, 1.0).empty());  // far too many to hold
    EXPECT_EQ(chaptersAtIntervals("Chapter", 1e-5, 1.0).size(), 100000u);
    // The chapter at 0 is always added. Scene 10 lies within 30 s of it and 70 within 30 s of 50,
    // so only 50 survives.
    EXPECT_EQ(starts(chaptersFromScenes({10, 50, 70}, "Rozdział", 30)), (std::vector<double>{0, 50}));
    EXPECT_EQ(chaptersFromScenes({10, 50, 70}, "Rozdział", 30)[1].title, "Rozdział 2");

    // Seconds are cut, not rounded (245.9 is 4:05), hours appear only from 3600 s on, and negative
    // times read as 0:00.
    for (auto [s, text] : std::vector<std::pair<double, const char*>>{
             {0, "0:00"}, {245.9, "4:05"}, {3599, "59:59"}, {3723, "1:02:03"}, {-4, "0:00"}, {65.5, "1:05"}})
        EXPECT_EQ(detail::timestamp(s), text) << s;
    // A chapter without a title leaves its bare time, with no space after it.
    EXPECT_EQ(chaptersToYouTube({{0, "Intro"}, {65.5, "Main part"}, {3723, ""}}), "0:00 Intro\n1:05 Main part\n1:02:03\n");
}

TEST(Chapters, MetadataText) {
    // Times are in milliseconds. Each END is the next chapter's START, here 65.5 * 1000, and the
    // last one is the total length, 120 * 1000.
    EXPECT_EQ(chaptersToFfmetadata({{0, "Intro"}, {65.5, "a=b;c#d"}}, 120),
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=65500\ntitle=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=65500\nEND=120000\ntitle=a\\=b\\;c\\#d\n");
    // A chapter as long as nothing is left out; backslashes are doubled before the rest.
    EXPECT_EQ(chaptersToFfmetadata({{0, "x"}, {0, "y\\"}}, 1), ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=y\\\\\n");
    // Line breaks of either kind cannot start a new line of the file.
    const auto text = chaptersToFfmetadata({{0, "a\r\nb"}}, 1);
    // CR and LF each get a backslash of their own. Comparing from "title=" on keeps the header out
    // of this check.
    EXPECT_EQ(text.substr(text.find("title=")), "title=a\\\r\\\nb\n");
}

TEST(TitleGen, KeywordsAndTokens) {
    // Polish letters belong to words while the é of "café" ends one, leaving "caf". An underscore
    // separates words too, and a digit alone is a word.
    EXPECT_EQ(tokenizeWords("Kraków, café & ŻÓŁW_x  9"), (std::vector<std::string>{"kraków", "caf", "żółw", "x", "9"}));
    EXPECT_EQ(extractKeywords({"the because because Kraków café"}), (std::vector<std::string>{"kraków"}));
    // The order is by count: camera 3, lens and light 2 each, tripod 1.
    EXPECT_EQ(extractKeywords({"lens light camera tripod", "camera light camera", "lens"}),
              (std::vector<std::string>{"camera", "lens", "light", "tripod"}));
    EXPECT_TRUE(generateTitleSuggestions({}).empty());
    // Without a single keyword there are no suggestions at all, not even the segment's own text.
    EXPECT_TRUE(generateTitleSuggestions({segment(0, 1, "the cat and the dog, because")}).empty());
}

TEST(TitleGen, Suggestions) {
    const std::vector<TranscriptSegment> segs{
        segment(0, 1, "  camera light lens tripod  "),
        segment(1, 2, "the camera and the light"),
        segment(2, 3, "one two three four five six seven eight nine camera"),
        segment(3, 4, "Camera light lens tripod"),
    };
    const auto titles = generateTitleSuggestions(segs);
    ASSERT_EQ(titles.size(), 3u);
    // The first title joins the three most frequent keywords: camera occurs 4 times, light 3 and
    // lens 2. Tripod also has 2 but comes after lens.
    EXPECT_EQ(titles[0], "Camera · Light · Lens");
    EXPECT_EQ(titles[1], "Camera light lens tripod");  // the repeat in segment 3 is not added again
    EXPECT_EQ(titles[2], "The camera and the light");
    EXPECT_EQ(generateTitleSuggestions({segment(0, 1, "żaglówka")})[0], "Żaglówka");
    EXPECT_EQ(detail::trimWords("one two three four five six seven eight nine ten"),
              "One two three four five six seven eight…");
    // Upper case can be longer than its source: ß becomes two letters, so capitalising cannot be
    // done in place.
    EXPECT_EQ(detail::capitalize("ßa"), "SSa");
    EXPECT_EQ(detail::capitalize("éTÉ"), "ÉTÉ");  // the rest stays as it is
    EXPECT_EQ(detail::capitalize(""), "");
}

TEST(NoteTimestamps, Table) {
    struct Case {
        const char* text;
        std::vector<NoteTimestamp> want;
    };
    // Minutes and seconds need two digits after a colon and stay below 60: 1:23 is 60 + 23 = 83.
    // An ASCII letter, digit or underscore touching the stamp rules it out, while "ą" does not. In
    // "1:23,1:24" the comma separates two stamps instead of starting a fraction.
    const std::vector<Case> cases{
        {"intro at 1:23, outro 1:02:03.5", {{83, "1:23"}, {3723.5, "1:02:03.5"}}},
        {"12:345", {}}, {"1:2", {}}, {"a1:23", {}}, {"x_1:23", {}}, {"1:23a", {}}, {"1:23:4", {}},
        {"10:61", {}}, {"1:60", {}}, {"100:00", {}},
        {"(1:23)", {{83, "1:23"}}},
        {"1:23,25", {{83.25, "1:23,25"}}},
        {"9:05. next", {{545, "9:05"}}},
        {"at 0:05,05!", {{5.05, "0:05,05"}}},
        {"1:23.5a", {{83, "1:23"}}},  // the fraction cannot stand before a letter; the rest can
        {"1:23:45:", {}},
        {"ą1:23 ż", {{83, "1:23"}}},
        {"1:23,1:24", {{83, "1:23"}, {84, "1:24"}}},
        {"99:59:59.999", {{99 * 3600 + 59 * 60 + 59.999, "99:59:59.999"}}},
    };
    for (const auto& c : cases) {
        const auto got = parseNoteTimestamps(c.text);
        // The sizes must match before the loop indexes both lists. A mismatch ends the whole test,
        // so later rows are not run.
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.text;
            EXPECT_DOUBLE_EQ(got[i].seconds, c.want[i].seconds) << c.text;
        }
    }
}

TEST(NoteTimestamps, LargeNotesScanInOnePass) {
    // 10 MB of digits, colons and points in awkward runs: the scan stays linear.
    std::string notes;
    while (notes.size() < 10'000'000) notes += "1:23.4444444444:1:2 0:00:0 12:34,";
    // The result is only checked for being non-empty; a scan that went back over its input would
    // show as a very long run.
    const auto found = parseNoteTimestamps(notes);
    EXPECT_FALSE(found.empty());
}

TEST(EditorText, TrimAndSplitUseUnicodeSpaceAndTheByteOrderMark) {
    EXPECT_EQ(trimText("\ufeff\u00a0 a b\u3000\n"), "a b");
    EXPECT_EQ(trimText("\u200b a"), "\u200b a");  // a zero-width space is not white space
    EXPECT_EQ(trimEnd("  a \t"), "  a");
    // An em space and the next-line character U+0085 both split, and two separators in a row give
    // no empty word between them.
    EXPECT_EQ(splitWords("a\u2003b\u0085\u0085c  "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(splitWords(" \ufeff ").empty());
    EXPECT_EQ(lowerText("ŻÓŁW ẞ"), "żółw ß");
    EXPECT_EQ(trimText(std::string("\xff a ")), "\xff a");  // broken bytes are kept, not read as space
    // Plain ASCII takes a shorter road to the same answers.
    const std::pair<const char*, const char*> ascii[] = {
        {"", ""}, {" \t\r\n\v\f", ""}, {"a", "a"}, {"\t a b \n", "a b"}, {"\x1f a\x1f", "\x1f a\x1f"}, {" \x7f ", "\x7f"},
    };
    // The control characters 0x1f and 0x7f are content, not white space, so trimming stops at
    // them.
    for (const auto& [in, out] : ascii) EXPECT_EQ(trimText(in), out) << in;
}
