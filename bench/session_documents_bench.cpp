// The session documents' hot paths.
// - The transcript document, rebuilt on every timeline change (drags included): 20,000 words over
//   200 clips with 50 cuts, built alone and through the editing holder after a timeline change,
//   beside a std::sort of as many entries (the rebuild's floor). Goal: under 16 ms.
// - The karaoke lookup per playhead change at 20,000 words.
// - A 10,000-clip project with 50,000 transcript words: the document text written (`encode`) and
//   parsed (`decode`), and the UI-thread parts on their own (the tree, `fromJson`).
// - parseSrt and toSrt of 10,000 cues.
// bench/session_documents_compare.sh times the same files beside python3's json and ffmpeg.
//
// `--write-project=<path>` and `--write-srt=<path>` write the benchmark's own documents and exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "bloc/editor/srt.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_edit_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/project/project_store.hpp"
#include "service/project/store_files.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::project;
namespace tl = talvo::bloc::editor::timeline;

namespace {

constexpr int kFiles = 10, kClipsPerFile = 20, kWordsPerClip = 100, kEdits = 50;
constexpr double kWord = 0.5;  // seconds per word

std::string pathOf(int f) { return "/media/interview_" + std::to_string(f) + ".mov"; }

// Ten files of 2,200 words, each played by 20 clips of 100 words with a gap of 10 words between
// them: 20,000 live words. The 50 cuts take 4 words each from the gaps.
struct Programme {
    TranscriptsByPath transcripts;
    std::vector<tl::Ptr<tl::TimelineClip>> clips;
    std::vector<tl::Ptr<TranscriptEdit>> edits;
};

Programme programme() {
    Programme p;
    const int wordsPerFile = kClipsPerFile * (kWordsPerClip + 10);
    for (int f = 0; f < kFiles; ++f) {
        MediaTranscript t{.path = pathOf(f)};
        for (int s = 0; s < wordsPerFile / 10; ++s) {
            TranscriptSegment seg{.start = s * 10 * kWord, .end = (s + 1) * 10 * kWord, .text = "phrase",
                                  .speaker = std::string(s % 7 == 0 ? "B" : "A")};
            for (int w = 0; w < 10; ++w) {
                const double at = (s * 10 + w) * kWord;
                seg.words.push_back({at, at + kWord * 0.9, "word" + std::to_string(s * 10 + w)});
            }
            t.segments.push_back(std::move(seg));
        }
        const std::string path = t.path;
        p.transcripts[path] = std::make_shared<const MediaTranscript>(std::move(t));
    }
    double at = 0;
    for (int c = 0; c < kFiles * kClipsPerFile; ++c) {
        const int f = c % kFiles, slot = c / kFiles;
        tl::TimelineClip clip;
        clip.id = "c" + std::to_string(c);
        clip.trackId = "v1";
        clip.path = pathOf(f);
        clip.start = at;
        clip.duration = kWordsPerClip * kWord;
        clip.sourceStart = slot * (kWordsPerClip + 10) * kWord;
        at += clip.duration;
        p.clips.push_back(tl::share(std::move(clip)));
    }
    for (int e = 0; e < kEdits; ++e) {
        const int f = e % kFiles, slot = e / kFiles;
        const double from = (slot * (kWordsPerClip + 10) + kWordsPerClip + 2) * kWord;
        p.edits.push_back(tl::share(TranscriptEdit{.id = "tcut_" + std::to_string(e), .sourcePath = pathOf(f),
                                                   .srcStart = from, .srcEnd = from + 4 * kWord, .text = "cut words",
                                                   .tlLen = 4 * kWord, .atSeconds = 0}));
    }
    return p;
}

void BuildTranscriptDocument(benchmark::State& state) {
    const auto p = programme();
    std::size_t words = 0;
    for (auto _ : state) {
        auto doc = buildTranscriptDocument(p.transcripts, p.clips, p.edits);
        words = 0;
        for (const auto& para : doc) words += para->words.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BuildTranscriptDocument)->Unit(benchmark::kMillisecond);

// The programme in the timeline and media transcript holders, with the editing holder over them.
struct Holders {
    Programme p;
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit timeline{nullptr, loop};
    MediaTranscriptsCubit transcripts{loop};
    std::unique_ptr<TranscriptEditCubit> edit;
    explicit Holders(Programme programme, bool withCuts = true) : p(std::move(programme)) {
        timeline.commit(tl::makeList(p.clips),
                        {.transcriptEdits = withCuts ? tl::makeList(p.edits) : tl::emptyList<TranscriptEdit>()});
        std::vector<MediaTranscriptPtr> list;
        for (const auto& [_, t] : p.transcripts) list.push_back(t);
        transcripts.restore(list);
        edit = std::make_unique<TranscriptEditCubit>(timeline, transcripts, loop);
        loop.runUntilIdle();
    }
    ~Holders() {
        edit->close();
        timeline.close();
    }
};

// The whole rebuild the holder makes after a timeline change: the document, the flat list, the
// active-word index and the emitted state.
void RebuildAfterTimelineChange(benchmark::State& state) {
    Holders h(programme());
    auto& p = h.p;
    auto& loop = h.loop;
    auto& timeline = h.timeline;
    auto& edit = *h.edit;
    double zoom = 50;
    for (auto _ : state) {
        timeline.setZoom(zoom = zoom == 50 ? 60 : 50);
        loop.runUntilIdle();
    }
    state.counters["flat"] = static_cast<double>(edit.state()->flat->size());
}
BENCHMARK(RebuildAfterTimelineChange)->Unit(benchmark::kMillisecond);

// The floor: sorting as many entries as the document has words, by a double key.
void SortFloor(benchmark::State& state) {
    struct Entry {
        bool deleted;
        double key, src;
        std::shared_ptr<const DocWord> w;
    };
    std::mt19937 rng(1);
    std::vector<Entry> base;
    for (int i = 0; i < kFiles * kClipsPerFile * kWordsPerClip; ++i)
        base.push_back({false, std::uniform_real_distribution<double>(0, 1e4)(rng), 0, nullptr});
    for (auto _ : state) {
        state.PauseTiming();
        auto v = base;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(SortFloor)->Unit(benchmark::kMillisecond);

void KaraokeAt(benchmark::State& state) {
    Holders h(programme(), false);
    auto& p = h.p;
    auto& loop = h.loop;
    auto& timeline = h.timeline;
    auto& edit = *h.edit;
    const double end = p.clips.back()->end();
    double t = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        t += 0.04;  // one frame at 25 per second
        if (t > end) t = 0;
        edit.karaokeAt(t);
        if (++n % 1024 == 0) {
            state.PauseTiming();
            loop.runUntilIdle();  // the notifications the calls posted
            state.ResumeTiming();
        }
    }
}
BENCHMARK(KaraokeAt)->Unit(benchmark::kMicrosecond);

// 10,000 clips on four tracks and 50,000 words in 20 transcripts.
ProjectSnapshot bigProject() {
    ProjectSnapshot s;
    std::vector<tl::Ptr<tl::TimelineClip>> clips;
    for (int c = 0; c < 10000; ++c) {
        tl::TimelineClip clip;
        clip.id = "clip_" + std::to_string(c);
        clip.trackId = std::vector<std::string>{"v1", "v2", "a1", "a2"}[c % 4];
        clip.label = "Shot " + std::to_string(c);
        clip.path = "/media/shots/shot_" + std::to_string(c % 500) + ".mov";
        clip.start = (c / 4) * 3.0;
        clip.duration = 2.75;
        clip.sourceStart = (c % 17) * 1.5;
        clips.push_back(tl::share(std::move(clip)));
    }
    s.clips = tl::makeList(std::move(clips));
    std::vector<MediaTranscriptPtr> transcripts;
    for (int f = 0; f < 20; ++f) {
        MediaTranscript t{.path = "/media/shots/shot_" + std::to_string(f) + ".mov", .language = "pl"};
        for (int seg = 0; seg < 250; ++seg) {
            TranscriptSegment sg{.start = seg * 5.0, .end = seg * 5.0 + 5, .text = "a phrase of ten words"};
            for (int w = 0; w < 10; ++w) sg.words.push_back({seg * 5.0 + w * 0.5, seg * 5.0 + w * 0.5 + 0.4, "słowo"});
            t.segments.push_back(std::move(sg));
        }
        transcripts.push_back(std::make_shared<const MediaTranscript>(std::move(t)));
    }
    s.transcripts = std::make_shared<const std::vector<MediaTranscriptPtr>>(std::move(transcripts));
    return s;
}

template <class T>
T run(pyrane::core::VirtualEventLoop& loop, pyrane::core::Task<T> task) {
    loop.runUntil([&] { return task.done(); });
    return task.result();
}

void ProjectEncode(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    const auto s = bigProject();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = run(loop, ProjectStore::encode(s)).size();
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(ProjectEncode)->Unit(benchmark::kMillisecond);

void ProjectDecode(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    const auto text = talvo::project::store::dump(bigProject().toJson());
    for (auto _ : state) benchmark::DoNotOptimize(run(loop, ProjectStore::decode(text)));
}
BENCHMARK(ProjectDecode)->Unit(benchmark::kMillisecond);

// The parse alone on this thread, the tree freed outside the timing: the worker's own cost.
void ProjectParse(benchmark::State& state) {
    const auto text = talvo::project::store::dump(bigProject().toJson());
    for (auto _ : state) {
        auto tree = talvo::json::parse(text, kMaxProjectDepth);
        state.PauseTiming();
        { auto gone = std::move(tree); }
        state.ResumeTiming();
    }
}
BENCHMARK(ProjectParse)->Unit(benchmark::kMillisecond);

// Freeing a parsed tree, which the open would otherwise do on the UI thread.
void ProjectTreeFree(benchmark::State& state) {
    const auto text = talvo::project::store::dump(bigProject().toJson());
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = talvo::json::parse(text, kMaxProjectDepth);
        state.ResumeTiming();
        { auto gone = std::move(tree); }
    }
}
BENCHMARK(ProjectTreeFree)->Unit(benchmark::kMillisecond);

// The UI thread's share of a save: the tree (the worker frees it, outside the timing here).
void ProjectTree(benchmark::State& state) {
    const auto s = bigProject();
    for (auto _ : state) {
        auto tree = s.toJson();
        state.PauseTiming();
        { auto gone = std::move(tree); }
        state.ResumeTiming();
    }
}
BENCHMARK(ProjectTree)->Unit(benchmark::kMillisecond);

// The UI thread's share of an open: the snapshot from the parsed tree.
void ProjectFromJson(benchmark::State& state) {
    const auto tree = talvo::json::parse(talvo::project::store::dump(bigProject().toJson()));
    for (auto _ : state) benchmark::DoNotOptimize(ProjectSnapshot::fromJson(tree));
}
BENCHMARK(ProjectFromJson)->Unit(benchmark::kMillisecond);

std::vector<SubtitleCue> cues() {
    std::vector<SubtitleCue> out;
    for (int i = 0; i < 10000; ++i) {
        SubtitleCue c;
        c.start = i * 2.5;
        c.end = i * 2.5 + 2.2;
        c.text = i % 3 ? "Line " + std::to_string(i) : "<i>Two</i> lines\nof cue " + std::to_string(i);
        out.push_back(std::move(c));
    }
    return out;
}

void ToSrt(benchmark::State& state) {
    const auto c = cues();
    for (auto _ : state) benchmark::DoNotOptimize(toSrt(c));
}
BENCHMARK(ToSrt)->Unit(benchmark::kMillisecond);

void ParseSrt(benchmark::State& state) {
    const auto text = toSrt(cues());
    for (auto _ : state) benchmark::DoNotOptimize(parseSrt(text));
}
BENCHMARK(ParseSrt)->Unit(benchmark::kMillisecond);

bool writeOption(const char* arg, const char* name, const std::function<std::string()>& make) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    std::ofstream(arg + n, std::ios::binary) << make();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool wrote = false;
    for (int i = 1; i < argc; ++i) {
        wrote |= writeOption(argv[i], "--write-project=", [] { return talvo::project::store::dump(bigProject().toJson()); });
        wrote |= writeOption(argv[i], "--write-srt=", [] { return toSrt(cues()); });
    }
    if (wrote) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
