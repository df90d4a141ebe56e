// Independent oracles: Node's ECMAScript regular expressions for the timestamp pattern and the
// tokenizer, ffprobe reading back chapter metadata, and ffmpeg's silencedetect.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bloc/editor/auto_chapters.hpp"
#include "bloc/editor/note_timestamps.hpp"
#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/title_gen.hpp"

using namespace talvo::bloc::editor;
namespace fs = std::filesystem;

namespace {

// Makes a fresh directory for one test and removes it again on scope exit. The destructor also
// runs when a failed ASSERT returns early from the test body.
struct TempDir {
    fs::path path;
    TempDir() {
        // g_mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/talvo-analysis-XXXXXX";
        path = g_mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Runs a program with its arguments (no shell), standard output and error to `out` and `err`;
// 0 when it exits with status 0.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
    // The pointers refer into the strings of argv, which therefore have to outlive the spawn. GLib
    // takes non-const pointers, hence the cast.
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    // The spawned argument list has no length, so a null pointer has to end it.
    args.push_back(nullptr);
    gchar* text = nullptr;
    gchar* errors = nullptr;
    gint status = -1;
    GError* error = nullptr;
    // Without `err` the program's error output is discarded. With it, the same stream is captured
    // through the `errors` buffer below.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | (err ? 0 : G_SPAWN_STDERR_TO_DEV_NULL));
    const bool ok = g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr, out ? &text : nullptr,
                                 err ? &errors : nullptr, &status, &error);
    // The program could not be started, for instance because it is not on the PATH. This gives -1,
    // apart from the 1 of a program that ran and failed.
    if (!ok) {
        g_error_free(error);
        return -1;
    }
    // GLib hands the output back as a C string, so the copy ends at the first zero byte.
    if (out) *out = text ? text : "";
    if (err) *err = errors ? errors : "";
    g_free(text);
    g_free(errors);
    // The status is the raw wait status and not an exit code. GLib's check turns a non-zero exit
    // and death by a signal alike into false, hence 1.
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// Binary mode keeps the bytes as given, which matters for the \r\n inside a chapter title.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A corpus of digits, colons, commas, points, letters, Polish and German letters, underscores
// and blanks, in lines.
std::vector<std::string> corpus(std::size_t lines) {
    // Repeated entries (the colon, the space) are drawn more often. Pieces such as "12:3" are half
    // a timestamp: a following "5" completes it to 12:35, while a following letter spoils it.
    // Capitals like "Ł" test lowercasing, and "é" lies outside the token alphabet, so it splits
    // words.
    static const std::vector<std::string> pieces{"0", "1", "2", "3", "5", "6", "9", ":", ":", ":", ",", ".", "a",
                                                 "Z", "_", " ", " ", "ą", "Ł", "ż", "Ó", "ß", "ä", "Ü", "é", "x",
                                                 "\t", "00", "59", "60", "12:3", "1:23", "01:02:03"};
    // The fixed seed makes the corpus repeat from run to run with the same standard library. Each
    // line joins 1 to 30 pieces.
    std::mt19937_64 rng(2024);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), len(1, 30);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line;
        for (std::size_t k = len(rng); k > 0; --k) line += pieces[pick(rng)];
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Both sides get the same lines, and texts, seconds and tokens have to be equal one by one. The
// lines consist of whole UTF-8 pieces, so dumping them as JSON cannot fail on a split character.
TEST(Oracles, TimestampsAndTokensEqualNodeMatchForMatch) {
    TempDir dir;
    const auto lines = corpus(4000);
    nlohmann::json input = lines;
    write(dir.path / "corpus.json", input.dump());
    // In "1:23" the third group is undefined, so it reads as minutes and seconds: 83. "01:02:03"
    // gives 3723. "1:23:60" gives nothing, since 60 is no valid second and the lookahead rejects
    // the colon left over. "1:23.5a" backs off to "1:23". \w covers ASCII alone here, so a Polish
    // letter beside the digits does not block a match.
    write(dir.path / "oracle.js", R"JS(
const fs = require('fs');
const lines = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = lines.map(line => {
  const re = /(?<![\w:])(\d{1,2}):([0-5]\d)(?::([0-5]\d))?(?:[.,](\d+))?(?![\w:])/g;
  const stamps = [];
  for (const m of line.matchAll(re)) {
    const h = m[3] !== undefined ? +m[1] : 0, mi = m[3] !== undefined ? +m[2] : +m[1];
    const s = m[3] !== undefined ? +m[3] : +m[2];
    const f = m[4] !== undefined ? parseFloat('0.' + m[4]) : 0;
    stamps.push([m[0], h * 3600 + mi * 60 + s + f]);
  }
  const tokens = line.toLowerCase().split(/[^a-z0-9ąćęłńóśźżäöüß]+/).filter(t => t.length > 0);
  return [stamps, tokens];
});
process.stdout.write(JSON.stringify(out));
)JS");
    std::string output;
    ASSERT_EQ(run({"node", (dir.path / "oracle.js").string(), (dir.path / "corpus.json").string()}, &output), 0)
        << "node (Debian nodejs) is needed for this test";
    const auto expected = nlohmann::json::parse(output);
    // This and the size check inside the loop guard the indexing that follows. A mismatch ends the
    // test before an element that does not exist is read.
    ASSERT_EQ(expected.size(), lines.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto stamps = parseNoteTimestamps(lines[i]);
        const auto& want = expected[i][0];
        ASSERT_EQ(stamps.size(), want.size()) << lines[i];
        for (std::size_t k = 0; k < stamps.size(); ++k) {
            EXPECT_EQ(stamps[k].text, want[k][0].get<std::string>()) << lines[i];
            // The comparison is exact on purpose: JSON.stringify writes enough digits to give back
            // the same double, so a sum that differs in the last bit fails.
            EXPECT_EQ(stamps[k].seconds, want[k][1].get<double>()) << lines[i];
        }
        matches += stamps.size();
        EXPECT_EQ(tokenizeWords(lines[i]), expected[i][1].get<std::vector<std::string>>()) << lines[i];
    }
    EXPECT_GT(matches, 100u);  // the corpus does exercise the pattern
}

TEST(Oracles, ChapterMetadataReadsBackThroughFfprobe) {
    TempDir dir;
    // The titles carry =, ;, # and backslash, which have a meaning in ffmetadata and survive only
    // when escaped. A chapter ends where the next one starts, so the third, from 2.5 to 2.5, has
    // no length. The last ends at the total of 5.0 passed below.
    const std::vector<Chapter> chapters{{0, "Intro = start; #1"}, {1.25, "back\\slash"},
                                        {2.5, "dropped: no length"}, {2.5, "Dwie\nlinie\r\nZażółć — Grüße"},
                                        {3.75, "Ende"}};
    write(dir.path / "chapters.txt", chaptersToFfmetadata(chapters, 5.0));
    const auto input = (dir.path / "in.mkv").string(), output = (dir.path / "out.mkv").string();
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "pcm_s16le",
                   input}),
              0);
    // Input 0 supplies the sound and input 1, the metadata text, the chapters. Streams are copied,
    // so nothing is encoded again.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-i", input, "-i", (dir.path / "chapters.txt").string(), "-map", "0",
                   "-map_chapters", "1", "-c", "copy", output}),
              0);
    std::string probed;
    ASSERT_EQ(run({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", output}, &probed), 0);
    const auto got = nlohmann::json::parse(probed).at("chapters");
    const std::vector<std::tuple<std::string, double, double>> want{
        {"Intro = start; #1", 0, 1.25}, {"back\\slash", 1.25, 2.5}, {"Ende", 3.75, 5.0}};
    ASSERT_EQ(got.size(), 4u);
    // The chapter without length was left out; the multi-line title comes back whole.
    EXPECT_EQ(got[2].at("tags").at("title").get<std::string>(), "Dwie\nlinie\r\nZażółć — Grüße");
    // Here `i` walks the probed chapters and `k` the expected ones. Index 2, the multi-line title,
    // was checked above and is absent from `want`, so got[3] meets want[2].
    for (std::size_t i = 0, k = 0; i < got.size(); ++i) {
        if (i == 2) continue;
        const auto& [title, start, end] = want[k++];
        EXPECT_EQ(got[i].at("tags").at("title").get<std::string>(), title);
        // ffprobe prints times as JSON strings, hence the conversion.
        EXPECT_NEAR(std::stod(got[i].at("start_time").get<std::string>()), start, 1e-3);
        EXPECT_NEAR(std::stod(got[i].at("end_time").get<std::string>()), end, 1e-3);
    }
}

TEST(Oracles, SilencesAgreeWithSilencedetect) {
    TempDir dir;
    // Tone 1.0 s, gap 0.8 s, tone 0.6 s, gap 0.3 s (too short), tone 0.5 s, gap to the end.
    const auto pcm = (dir.path / "mono.s16").string();
    // 80 samples at 4000 Hz make frames of 20 ms, and eval=frame sets the volume anew per frame.
    // The gaps thus switch on the same 20 ms grid as the peaks computed below.
    const std::string graph =
        "sine=frequency=300:sample_rate=4000:duration=4:samples_per_frame=80,volume='if(between(t,1,1.8)+between(t,2.4,2.7)+gte(t,3.2),0,0.5)'"
        ":eval=frame";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph, "-ac", "1", "-ar", "4000", "-f", "s16le",
                   pcm}),
              0);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<std::int16_t> samples;
    // Raw s16le has no header, so samples are read straight into memory, which presumes a
    // little-endian host. An incomplete last sample ends the loop without being added.
    for (std::int16_t s; in.read(reinterpret_cast<char*>(&s), sizeof s);) samples.push_back(s);
    // Four seconds at 4000 Hz are about 16000 samples, so this catches a cut-off file.
    ASSERT_GT(samples.size(), 15000u);
    Envelope peaks;
    for (std::size_t i = 0; i < samples.size(); i += 80) {
        int peak = 0;
        // Widening to int before abs lets -32768 become 32768, so a peak reaches at most 1.0. The
        // min handles a short last block.
        for (std::size_t k = i; k < std::min(samples.size(), i + 80); ++k) peak = std::max(peak, std::abs(int{samples[k]}));
        peaks.push_back(peak / 32768.0);
    }
    const double threshold = 0.01, minimum = 0.5;
    const auto ours = detectSilences(peaks, minimum, 0, threshold);

    std::string log;
    const std::string noise = "silencedetect=noise=" + std::to_string(threshold) + ":d=" + std::to_string(minimum);
    // silencedetect reports through the log on standard error, so the log level is not lowered
    // here and `err` is captured.
    ASSERT_EQ(run({"ffmpeg", "-hide_banner", "-nostats", "-f", "s16le", "-ar", "4000", "-ac", "1", "-i", pcm, "-af", noise,
                   "-f", "null", "-"},
                  nullptr, &log),
              0);
    std::vector<Range> theirs;
    const auto valueAfter = [](const std::string& line, const std::string& label) -> std::optional<double> {
        const auto at = line.find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::stod(line.substr(at + label.size()));
    };
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A start opens a range that provisionally runs to 4.0, the length of the sound, in case
        // no end is logged. An end line then replaces that value. stod stops at the first
        // character that is not part of the number, so text after it does no harm.
        if (auto start = valueAfter(line, "silence_start: ")) theirs.push_back({*start, 4.0});
        else if (auto end = valueAfter(line, "silence_end: "); end && !theirs.empty()) theirs.back().end = *end;
    }
    ASSERT_EQ(ours.size(), theirs.size()) << log;
    ASSERT_EQ(ours.size(), 2u);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The tolerance is one peak of 20 ms, the resolution of the envelope.
        EXPECT_NEAR(ours[i].start, theirs[i].start, 0.02) << i;
        EXPECT_NEAR(ours[i].end, theirs[i].end, 0.02) << i;
    }
}
