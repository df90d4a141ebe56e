// The transcript document and transcript-based editing, against the timeline's own holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "bloc/editor/speed_ramp.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_edit_cubit.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;

namespace {

// A spoken word in source seconds, as the tests write it down. transcriptOf turns a list of these
// into segments.
struct W {
    double start, end;
    std::string text;
};

// One segment per speaker run; a word list without speakers is one segment.
MediaTranscriptPtr transcriptOf(std::string path, std::vector<W> words, std::vector<std::string> speakers = {}) {
    MediaTranscript t;
    t.path = std::move(path);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A speaker list shorter than the word list leaves the remaining words without a speaker.
        const auto speaker = i < speakers.size() ? std::optional(speakers[i]) : std::nullopt;
        // Compares with the last segment only, so the speakers A, A, B, A give three segments and
        // the returning A opens a new one.
        if (t.segments.empty() || t.segments.back().speaker != speaker) {
            t.segments.push_back({});
            t.segments.back().speaker = speaker;
            t.segments.back().start = words[i].start;
        }
        auto& s = t.segments.back();
        s.words.push_back({words[i].start, words[i].end, words[i].text});
        // Moves the end along with each word, so the segment finishes with its last word and not
        // at the start of the next segment.
        s.end = words[i].end;
        s.text += (s.text.empty() ? "" : " ") + words[i].text;
    }
    return std::make_shared<const MediaTranscript>(std::move(t));
}

// Ten one-second words "<prefix>0".."<prefix>9" from source 0.
MediaTranscriptPtr tenWords(std::string path, const std::string& prefix = "w") {
    std::vector<W> words;
    // The words touch each other, so word i covers source i to i + 1. In the tests below a source
    // time can therefore be read straight off a word's number.
    for (int i = 0; i < 10; ++i) words.push_back({double(i), double(i + 1), prefix + std::to_string(i)});
    return transcriptOf(std::move(path), std::move(words));
}

// Start and duration are programme seconds, sourceStart is in seconds of the file. A negative
// speed plays backwards, and a clip without a path has no media.
tl::TimelineClip clipOf(std::string id, std::string track, std::optional<std::string> path, double start,
                        double duration, double sourceStart = 0, double speed = 1) {
    tl::TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    // Reads the member and not the parameter, which has already been moved from.
    c.label = c.id;
    c.path = std::move(path);
    c.start = start;
    c.duration = duration;
    c.sourceStart = sourceStart;
    c.speed = speed;
    return c;
}

// Takes the clips by value, so each one can be moved into its shared pointer while the caller's
// own clip stays usable.
std::vector<tl::Ptr<tl::TimelineClip>> shared(std::vector<tl::TimelineClip> clips) {
    std::vector<tl::Ptr<tl::TimelineClip>> out;
    for (auto& c : clips) out.push_back(tl::share(std::move(c)));
    return out;
}

// The document as text: live words plain, struck ones in brackets, "|" between paragraphs.
std::string textOf(const TranscriptDocument& doc) {
    std::string out;
    for (const auto& p : doc) {
        // Adds only the bar, since the next word brings its own leading space. Two paragraphs come
        // out as "x y | z".
        if (!out.empty()) out += " |";
        for (const auto& w : p->words) out += (out.empty() ? "" : " ") + (w->removed ? "[" + w->text + "]" : w->text);
    }
    return out;
}

// Writes each word as text@start-end in programme seconds, with an L when it is locked and a space
// after it, the last one included. The stream prints six significant digits, so tiny rounding
// differences do not show, while a start of 0.0000005 appears as 5e-07.
std::string spansOf(const std::vector<DocWordPtr>& words) {
    std::ostringstream o;
    for (const auto& w : words) o << w->text << "@" << w->tlStart << "-" << w->tlEnd << (w->locked ? "L" : "") << " ";
    return o.str();
}

// What a restore has to give back of a clip: where it sits and what source it plays.
struct Placed {
    std::string track;
    double start, duration, sourceStart;
    // Orders by track and start alone, which is what joining needs. Equality below still compares
    // the four fields exactly.
    bool operator<(const Placed& o) const {
        return std::tie(track, start) < std::tie(o.track, o.start);
    }
    bool operator==(const Placed&) const = default;
};
// Lets a failed comparison print readable clips instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Placed& p) {
    return o << p.track << "@" << p.start << "+" << p.duration << "<" << p.sourceStart;
}
std::vector<Placed> placed(const tl::List<tl::TimelineClip>& clips) {
    std::vector<Placed> out;
    for (const auto& c : *clips) out.push_back({c->trackId, c->start, c->duration, c->sourceStart});
    // Sorting makes the result independent of the order in which an edit leaves the clips in the
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

// The same, with pieces that continue each other's source joined, so a restored cut compares equal
// to the clip it was cut from.
std::vector<Placed> joined(const tl::List<tl::TimelineClip>& clips) {
    std::vector<Placed> out;
    // The pieces arrive sorted by track and start, so the last joined piece is the only one that
    // the next can continue.
    for (const auto& p : placed(clips)) {
        if (!out.empty()) {
            auto& last = out.back();
            // Both the programme and the source have to run on. Pieces at 0 to 3 and 3 to 5 join
            // only if the second starts at source 3; after a cut it starts later in the source and
            // stays apart. Adding the duration to the source start holds for speed 1 only.
            if (last.track == p.track && std::abs(last.start + last.duration - p.start) < 1e-9 &&
                std::abs(last.sourceStart + last.duration - p.sourceStart) < 1e-9) {
                last.duration += p.duration;
                continue;
            }
        }
        out.push_back(p);
    }
    return out;
}

// Joins a timeline, a transcript store and the transcript editor on one virtual loop. The loop is
// declared first because the others are built with it, and the editor comes last because it is
// built on the two cubits and has to go before them.
struct TranscriptEditing : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit timeline{nullptr, loop};
    MediaTranscriptsCubit transcripts{loop};
    std::unique_ptr<TranscriptEditCubit> edit;

    void SetUp() override { edit = std::make_unique<TranscriptEditCubit>(timeline, transcripts, loop); }
    // Closes the editor before the timeline it was built on.
    void TearDown() override {
        edit->close();
        timeline.close();
    }
    // The document is rebuilt from the loop, so a test has to settle after a change to clips, cuts
    // or transcripts before it reads words or indices.
    void settle() { loop.runUntilIdle(); }
    void place(std::vector<tl::TimelineClip> clips) {
        timeline.commit(tl::makeList(shared(std::move(clips))), {.clearSelection = true});
        // Drops the step that the commit recorded, so placing the clips is not something a test
        // could undo.
        timeline.forgetSnapshots();
        settle();
    }
    // Gives the state of the moment. Call it again after a step that emits, since the editor then
    // holds another state.
    const TranscriptEditState& s() const { return *edit->state(); }
    std::string text() const { return textOf(*s().paragraphs); }
    // The flat index of the first word with this text.
    std::int64_t at(const std::string& word) const {
        for (std::size_t i = 0; i < s().flat->size(); ++i)
            if ((*s().flat)[i]->text == word) return static_cast<std::int64_t>(i);
        // Marks the test as failed without ending it, as a helper that returns a value cannot use
        // the fatal checks. The -1 is out of range.
        ADD_FAILURE() << "no word " << word;
        return -1;
    }
    // Selects from one word to another by text and cuts them. Settling at the end matters, because
    // the next lookup has to see the rebuilt document, in which the cut words are struck but still
    // counted.
    void cut(const std::string& from, const std::string& to) {
        edit->selectWord(at(from));
        edit->extendSelectionTo(at(to));
        edit->deleteSelection();
        settle();
    }
};

TEST(TranscriptDocument, WordsThroughTheirClips) {
    const TranscriptsByPath transcripts{{"/a", tenWords("/a")}};
    // The ramp is kept apart from the clip because clipOf takes none. It is put on the clip just
    // before the check.
    struct Case {
        const char* what;
        tl::TimelineClip clip;
        tl::Points ramp;
        std::string expected;
    };
    // The trimmed clip plays source 2.5 to 4.5 from programme 10, so w2 shows only its second
    // half, 10 to 10.5, and w4 only its first. The reversed one plays two source seconds in one,
    // from 1 to 3, hence w1 and w2. The ramped one gets past source 2 within its two seconds, so
    // w2 belongs to it as well.
    const std::vector<Case> cases = {
        {"a title clip plays no words", [] {
             auto c = clipOf("t", "v1", "/a", 0, 3);
             c.title = tl::TitleSpec{};
             return c;
         }(), {}, ""},
        {"a clip without a path", clipOf("g", "v1", std::nullopt, 0, 3), {}, ""},
        {"a clip whose media has no transcript", clipOf("b", "v1", "/b", 0, 3), {}, ""},
        {"trimmed into the middle of words: spans cut to the clip's edges", clipOf("c", "v1", "/a", 10, 2, 2.5), {},
         "w2@10-10.5 w3@10.5-11.5 w4@11.5-12 "},
        {"a word ending within 1e-6 s of the source start is not shown", clipOf("c", "v1", "/a", 0, 1, 2.9999995), {},
         "w3@5e-07-1 "},
        {"speed 2: source 4 s is 2 s into the clip", clipOf("c", "v1", "/a", 0, 2.5, 0, 2), {},
         "w0@0-0.5 w1@0.5-1 w2@1-1.5 w3@1.5-2 w4@2-2.5 "},
        {"reversed: every word over the whole clip, locked", clipOf("c", "v1", "/a", 5, 1, 1, -2), {},
         "w1@5-6L w2@5-6L "},
        {"ramped: locked over the whole clip", clipOf("c", "v1", "/a", 0, 2, 0), {{0, 1}, {1, 2}},
         "w0@0-2L w1@0-2L w2@0-2L "},
    };
    // Copies the case, since the ramp is written into its clip.
    for (auto c : cases) {
        c.clip.speedRamp = c.ramp;
        auto words = activeWords(transcripts, shared({c.clip}));
        EXPECT_EQ(spansOf(words), c.expected) << c.what;
        for (const auto& w : words) EXPECT_EQ(w->srcEnd - w->srcStart, 1) << c.what << ": source times are the word's own";
    }
    // A file used twice gives its words once per clip, in programme order.
    auto twice = activeWords(transcripts, shared({clipOf("late", "v1", "/a", 10, 1, 0), clipOf("early", "v2", "/a", 0, 1, 5)}));
    // The later clip comes first in the list, but the words follow the programme.
    EXPECT_EQ(spansOf(twice), "w5@0-1 w0@10-11 ");
}

TEST(TranscriptDocument, TwoClipsPlayingTheSameWordsAtOnceGiveThemOnce) {
    const TranscriptsByPath transcripts{{"/a", tenWords("/a")}};
    // A ramp from 1 to 1 plays at normal speed, yet having a ramp at all locks the words. Over
    // this one-second clip the locked span equals the span of w0, so the two copies count as the
    // same word.
    auto ramped = clipOf("s", "a1", "/a", 0, 1, 0);
    ramped.speedRamp = {{0, 1}, {1, 1}};
    // Two words are one only if file, source span and programme span agree. Copies at 0 and 5
    // therefore both stay, as do w0 and w4, which play at the same moment from different source
    // times.
    const struct {
        const char* what;
        std::vector<tl::TimelineClip> clips;
        std::string expected;
    } cases[] = {
        {"picture and its sound", {clipOf("v", "v1", "/a", 0, 3), clipOf("s", "a1", "/a", 0, 3)}, "w0@0-1 w1@1-2 w2@2-3 "},
        {"sound longer than its picture", {clipOf("v", "v1", "/a", 0, 2), clipOf("s", "a1", "/a", 0, 4)},
         "w0@0-1 w1@1-2 w2@2-3 w3@3-4 "},
        {"an unlinked copy in sync on another track", {clipOf("v", "v1", "/a", 1, 2, 1), clipOf("c", "v2", "/a", 1, 2, 1)},
         "w1@1-2 w2@2-3 "},
        {"copies at two places", {clipOf("v", "v1", "/a", 0, 2), clipOf("c", "v1", "/a", 5, 2)}, "w0@0-1 w1@1-2 w0@5-6 w1@6-7 "},
        {"the same place of another source time", {clipOf("v", "v1", "/a", 0, 1), clipOf("c", "v2", "/a", 0, 1, 4)},
         "w0@0-1 w4@0-1 "},
        {"one of them locked: once, locked", {clipOf("v", "v1", "/a", 0, 1), ramped}, "w0@0-1L "},
    };
    for (const auto& c : cases) EXPECT_EQ(spansOf(activeWords(transcripts, shared(c.clips))), c.expected) << c.what;

    // The review and the page read the same once-only words.
    auto doc = buildTranscriptDocument(transcripts, shared({clipOf("v", "v1", "/a", 0, 3), clipOf("s", "a1", "/a", 0, 3)}), {});
    EXPECT_EQ(textOf(doc), "w0 w1 w2");
}

TEST(TranscriptDocument, StruckWordsAtTheirSeamAndSpeakerParagraphs) {
    TranscriptsByPath transcripts{{"/a", tenWords("/a")}, {"/b", tenWords("/b", "b")}};
    // The programme plays a 0..3 and 6..10, with b 0..2 between them; 3..6 of a was cut at 3.
    auto clips = shared({clipOf("a1", "v1", "/a", 0, 3, 0), clipOf("b", "v1", "/b", 3, 2, 0),
                         clipOf("a2", "v1", "/a", 5, 4, 6)});
    // Records three seconds of /a, source 3 to 6, taken out at programme second 3.
    TranscriptEdit cut{.id = "tcut_1", .sourcePath = "/a", .srcStart = 3, .srcEnd = 6, .text = "w3 w4 w5",
                       .tlLen = 3, .atSeconds = 3};
    auto doc = buildTranscriptDocument(transcripts, clips, {tl::share(cut)});
    // The next live word of /a after source 6 is w6, which plays at 5, behind both words of /b.
    // The struck words stand there and not at the recorded second 3.
    EXPECT_EQ(textOf(doc), "w0 w1 w2 b0 b1 [w3] [w4] [w5] w6 w7 w8 w9") << "before the next live word of its file";
    EXPECT_EQ(resolveRestoreSeam(cut, activeWords(transcripts, clips)), 5);

    // Without a later live word of the file the cut stands where it was made.
    auto early = shared({clipOf("a1", "v1", "/a", 0, 3, 0), clipOf("b", "v1", "/b", 3, 4, 0)});
    // Here /a plays nothing after source 3, so the recorded second 3 decides, and the struck words
    // come before b0, which starts at that same second.
    EXPECT_EQ(textOf(buildTranscriptDocument(transcripts, early, {tl::share(cut)})), "w0 w1 w2 [w3] [w4] [w5] b0 b1 b2 b3");

    // A file that lost its transcript still shows the cut's text as one struck word.
    transcripts.erase("/a");
    // The clip of /a is still on the timeline but gives no words without a transcript, so the live
    // words are those of /b alone.
    auto lost = buildTranscriptDocument(transcripts, early, {tl::share(cut)});
    EXPECT_EQ(textOf(lost), "[w3 w4 w5] b0 b1 b2 b3");
    // The struck word carries the id of its cut, which is how a click on it leads back to the cut
    // to restore.
    EXPECT_EQ(*lost[0]->words[0]->editId, "tcut_1");
    // An empty text and no words: nothing to show.
    cut.text = "";
    EXPECT_EQ(textOf(buildTranscriptDocument(transcripts, early, {tl::share(cut)})), "b0 b1 b2 b3");

    const TranscriptsByPath spoken{{"/s", transcriptOf("/s", {{0, 1, "x"}, {1, 2, "y"}, {2, 3, "z"}, {3, 4, "q"}},
                                                       {"A", "A", "B", "A"})}};
    auto paragraphs = buildTranscriptDocument(spoken, shared({clipOf("s", "v1", "/s", 0, 4)}), {});
    // Paragraphs follow runs of one speaker, so the returning A is not merged with the first
    // paragraph.
    EXPECT_EQ(textOf(paragraphs), "x y | z | q");
    EXPECT_EQ(*paragraphs[1]->speaker, "B");
}

TEST(TranscriptDocument, GroupingIntoCutPieces) {
    // Builds a word that lasts one second in the source and in the programme, so only its two
    // starts have to be given.
    auto word = [](std::string text, std::string path, double src, double tl, bool removed = false, bool locked = false) {
        return std::make_shared<const DocWord>(DocWord{.text = std::move(text), .sourcePath = std::move(path),
                                                       .srcStart = src, .srcEnd = src + 1, .tlStart = tl,
                                                       .tlEnd = tl + 1, .removed = removed, .locked = locked});
    };
    const std::vector<DocWordPtr> words = {word(" one ", "/a", 0, 0), word("two", "/a", 1, 1),
                                           word("gone", "/a", 2, -1, true), word("three", "/a", 3, 5),
                                           word("ramp", "/a", 9, 2, false, true), word("four", "/b", 0, 6),
                                           word("five", "/a", 4, 7)};
    // The struck and the locked word are passed over without ending a piece, so "three" joins the
    // first one, which then covers source 0 to 4 and programme 0 to 6. The word from /b does end
    // it: "five" continues the source at 4 but opens a new piece. The spaces around "one" are
    // trimmed.
    EXPECT_EQ(groupSelectionIntoPieces(words),
              (std::vector<CutPiece>{{"/a", 0, 4, "one two three", 0, 6}, {"/b", 0, 1, "four", 6, 7},
                                     {"/a", 4, 5, "five", 7, 8}}));
    EXPECT_TRUE(groupSelectionIntoPieces({words[2], words[4]}).empty()) << "only struck and locked words";
}

// The document as a plain reading of its rules, without the seam index or any other shortcut.
namespace reference {

struct Word {
    double start, end;
    std::string text;
    std::optional<std::string> speaker;
};
std::vector<Word> wordsOf(const MediaTranscript& t) {
    std::vector<Word> out;
    for (const auto& s : t.segments) {
        // A segment without word times counts as a single word holding its whole text.
        if (s.words.empty()) out.push_back({s.start, s.end, s.text, s.speaker});
        for (const auto& w : s.words) out.push_back({w.start, w.end, w.text, s.speaker});
    }
    return out;
}

// Works out the words that can be heard, in four steps: drop clips that give none, map each word
// through its clip, sort by programme time, and merge copies.
std::vector<DocWord> live(const TranscriptsByPath& ts, std::vector<tl::TimelineClip> clips) {
    std::erase_if(clips, [&](const auto& c) { return c.title || !c.path || !ts.contains(*c.path); });
    // The sort is stable, so clips with the same start keep their list order. That order later
    // decides which of two equal words is kept.
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    auto lockedClip = [](const tl::TimelineClip& c) { return !c.speedRamp.empty() || c.speed <= 0; };
    // Source seconds the clip plays: two seconds at speed -2 use four. With a ramp the amount
    // comes from the ramp and the clip's own speed is not used.
    auto consumedBy = [](const tl::TimelineClip& c) {
        return c.speedRamp.empty() ? c.duration * std::abs(c.speed) : speedRampSourceConsumed(c.speedRamp, c.duration, 1);
    };
    // A piece whose track neighbour before it ends where it starts, in programme and in source, runs on from it.
    auto runOf = [&](const tl::TimelineClip& c) {
        // Walks back from piece to piece until none runs on any more, and returns where the first
        // one starts. Pieces at 0 to 3 from source 0 and at 3 to 5 from source 3 give 0 for both.
        // A cut between them breaks the run, because the source then jumps.
        const tl::TimelineClip* at = &c;
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& p : clips)
                if (&p != at && p.trackId == at->trackId && p.path == at->path && p.speed == at->speed && !lockedClip(p) &&
                    !lockedClip(*at) && std::abs(p.start + p.duration - at->start) <= 1e-6 &&
                    std::abs(p.sourceStart + consumedBy(p) - at->sourceStart) <= 1e-6) {
                    at = &p;
                    moved = true;
                    break;
                }
        }
        return at->start;
    };
    std::vector<DocWord> out;
    for (const auto& c : clips) {
        const bool locked = !c.speedRamp.empty() || c.speed <= 0;
        const double consumed = c.speedRamp.empty() ? c.duration * std::abs(c.speed)
                                                    : speedRampSourceConsumed(c.speedRamp, c.duration, 1);
        // The source range the clip plays and the programme range it fills.
        const double lo = c.sourceStart, hi = c.sourceStart + consumed, s0 = c.start, s1 = c.start + c.duration;
        for (const auto& w : wordsOf(*ts.at(*c.path))) {
            // A word that only touches an edge of the range, to within 1e-6, is not heard in this
            // clip.
            if (w.end <= lo + 1e-6 || w.start >= hi - 1e-6) continue;
            const double v = std::max(w.start, lo), e = std::min(w.end, hi);
            // A word without length can lie inside the range and pass the test above, but nothing
            // of it is heard. The same goes for a clip at speed 0 without a ramp, whose source
            // range is empty, so it never reaches the divisions below.
            if (e <= v) continue;
            DocWord d{.text = w.text, .sourcePath = *c.path, .srcStart = w.start, .srcEnd = w.end, .locked = locked,
                      .speaker = w.speaker};
            // For a clip at 10 from source 2.5 at speed 1, a word at source 3 starts at 10 + 0.5 =
            // 10.5. Locked words take the whole clip, as no constant pace leads from source to
            // programme there. The clamp keeps rounding from pushing a span past the clip's edges.
            d.tlStart = locked ? s0 : std::clamp(s0 + (v - lo) / std::abs(c.speed), s0, s1);
            d.tlEnd = locked ? s1 : std::clamp(s0 + (e - lo) / std::abs(c.speed), s0, s1);
            // These four values serve the placing of struck words in build. A pace of 0 says that
            // source time cannot be converted within this clip.
            d.clipStart = s0;
            d.clipSource = lo;
            d.pace = locked ? 0 : std::abs(c.speed);
            d.runStart = runOf(c);
            out.push_back(d);
        }
    }
    // Words that start together keep the order in which the clips were read.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.tlStart < b.tlStart; });
    // The same words of one file at the same time are one word, locked when either is.
    std::vector<DocWord> once;
    for (const auto& w : out) {
        auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6; };
        // Source and programme spans are compared with a tolerance, because two clips may reach
        // the same time through different sums.
        auto twin = std::find_if(once.begin(), once.end(), [&](const DocWord& o) {
            return o.sourcePath == w.sourcePath && near(o.srcStart, w.srcStart) && near(o.srcEnd, w.srcEnd) &&
                   near(o.tlStart, w.tlStart) && near(o.tlEnd, w.tlEnd);
        });
        // The first copy stays. If a later one is locked, the kept word becomes locked too and
        // loses its pace, so its position is no longer used for conversion.
        if (twin == once.end()) once.push_back(w);
        else if (w.locked) twin->locked = true, twin->pace = 0;
    }
    return once;
}

// Merges the live words with the struck words of the cuts into one sorted list, then breaks it
// into paragraphs. Every live word and every struck word becomes one entry.
std::vector<std::vector<DocWord>> build(const TranscriptsByPath& ts, const std::vector<tl::TimelineClip>& clips,
                                        const std::vector<TranscriptEdit>& edits) {
    // The key is a programme time. The deleted flag and the source time settle entries with equal
    // keys.
    struct Entry {
        bool deleted;
        double key, src;
        DocWord w;
    };
    std::vector<Entry> entries;
    const auto words = live(ts, clips);
    for (const auto& w : words) entries.push_back({false, w.tlStart, w.srcStart, w});
    for (const auto& e : edits) {
        // In front of the next live word of the file, less the source between the cut and it.
        const DocWord* next = nullptr;
        // Takes the word that plays first in the programme among those starting at or after the
        // cut's end, whatever their source order. A file can be used several times, so the nearest
        // word in the source need not be the next one heard.
        for (const auto& w : words)
            if (w.sourcePath == e.sourcePath && w.srcStart >= e.srcEnd - 1e-6 && (!next || w.tlStart < next->tlStart)) next = &w;
        double seam = e.atSeconds;
        // Cut 1.2 to 1.5 out of a clip whose next word starts at source 2.2: the later piece
        // begins at programme 1.2 with source 1.5, so the seam is 1.2 + (1.5 - 1.5) = 1.2, not 1.9
        // where the next word starts. The pause thus stays behind the struck word. The seam never
        // lies after the next word, and a step back ends at the start of the run.
        if (next)
            seam = next->pace > 0 ? std::min(next->tlStart, std::max(next->runStart, next->clipStart + (e.srcEnd - next->clipSource) / next->pace))
                                  : next->tlStart;
        std::vector<DocWord> struck;
        if (ts.contains(e.sourcePath))
            for (const auto& w : wordsOf(*ts.at(e.sourcePath)))
                if (w.end > e.srcStart + 1e-6 && w.start < e.srcEnd - 1e-6)
                    struck.push_back({.text = w.text, .sourcePath = e.sourcePath, .srcStart = w.start, .srcEnd = w.end,
                                      .removed = true, .speaker = w.speaker, .editId = e.id});
        // Taken when the file has no transcript, and also when none of its words falls inside the
        // cut. Without a text the cut shows nothing.
        if (struck.empty() && !e.text.empty())
            struck.push_back({.text = e.text, .sourcePath = e.sourcePath, .srcStart = e.srcStart, .srcEnd = e.srcEnd,
                              .removed = true, .editId = e.id});
        std::stable_sort(struck.begin(), struck.end(), [](const auto& a, const auto& b) { return a.srcStart < b.srcStart; });
        // The small step back puts the struck words in front of a live word that starts right at
        // the seam: 2.9999 sorts before 3.
        for (const auto& w : struck) entries.push_back({true, seam - 0.0001, w.srcStart, w});
    }
    // False sorts before true, so negating the flag puts struck words first when the keys are
    // equal. Two cuts at one seam are then ordered by source time.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tuple(a.key, !a.deleted, a.src) < std::tuple(b.key, !b.deleted, b.src);
    });
    std::vector<std::vector<DocWord>> paragraphs;
    for (const auto& e : entries) {
        // Struck words take part in the speaker comparison, so one in another voice splits the
        // paragraph around it. A struck word made from the cut's text has no speaker and does the
        // same between words that have one.
        if (paragraphs.empty() || paragraphs.back().back().speaker != e.w.speaker) paragraphs.emplace_back();
        paragraphs.back().push_back(e.w);
    }
    return paragraphs;
}

}  // namespace reference

TEST(TranscriptDocument, MatchesAPlainReadingOverRandomTimelines) {
    // The fixed seed makes a failing round come back with the same timeline when the test is run
    // again.
    std::mt19937 rng(38);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Only the first two files get a transcript below, so clips and cuts on the third exercise the
    // case without one.
    const std::vector<std::string> paths = {"/a", "/b", "/c"};
    std::size_t live = 0, struck = 0;  // so the rounds are known to compare something
    for (int round = 0; round < 300; ++round) {
        TranscriptsByPath ts;
        for (int f = 0; f < 2; ++f) {
            MediaTranscript t{.path = paths[f]};
            double at = 0;
            // Gives one to four segments, about two in three of them with a speaker.
            for (int s = pick(4); s >= 0; --s) {
                TranscriptSegment seg{.start = at, .text = "seg" + std::to_string(s)};
                if (pick(3)) seg.speaker = std::string(1, char('A' + pick(2)));
                // One segment in four gets no words. It then ends where it starts, so it can show
                // up as a struck word but never as a live one.
                for (int w = pick(4); w > 0; --w) {
                    const double len = pick(4) == 0 ? 0 : uniform(0.1, 1.5);  // some words without length
                    seg.words.push_back({at, at + len, "w" + std::to_string(round) + "_" + std::to_string(at)});
                    at += pick(3) == 0 ? len * 0.5 : len;  // some overlap the next
                }
                seg.end = at;
                t.segments.push_back(seg);
                at += uniform(0, 1);
            }
            ts[t.path] = std::make_shared<const MediaTranscript>(t);
        }
        std::vector<tl::TimelineClip> clips;
        // One to five clips on a single track, free to overlap. A third of them start at exactly
        // 2, so that equal starts really occur, and the speeds include reversed and zero.
        for (int c = pick(5); c >= 0; --c) {
            auto clip = clipOf("c" + std::to_string(c), "v1", paths[pick(3)], pick(3) == 0 ? 2.0 : uniform(0, 8),
                               uniform(0.2, 5), uniform(0, 4), std::vector<double>{1, 2, 0.5, -1, 0}[pick(5)]);
            if (pick(6) == 0) clip.speedRamp = {{0, 0.5}, {1, 3}};
            if (pick(8) == 0) clip.title = tl::TitleSpec{};
            clips.push_back(clip);
        }
        std::vector<TranscriptEdit> edits;
        std::vector<tl::Ptr<TranscriptEdit>> sharedEdits;
        // Up to three cuts with free source times, not made by editing. They need not match what
        // the clips leave out, so the document has to cope with cuts whose words still play.
        for (int e = pick(4); e > 0; --e) {
            const double from = uniform(0, 6);
            edits.push_back({.id = "tcut_" + std::to_string(e), .sourcePath = paths[pick(3)], .srcStart = from,
                             .srcEnd = from + uniform(0, 2), .text = pick(2) ? "cut" : "", .atSeconds = uniform(0, 9)});
            sharedEdits.push_back(tl::share(edits.back()));
        }
        const auto got = buildTranscriptDocument(ts, shared(clips), sharedEdits);
        const auto want = reference::build(ts, clips, edits);
        // Stops here on a different count, because the loops below index both results with the
        // same numbers.
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (std::size_t p = 0; p < got.size(); ++p) {
            ASSERT_EQ(got[p]->words.size(), want[p].size()) << "round " << round;
            EXPECT_EQ(got[p]->speaker, want[p].front().speaker);
            for (std::size_t i = 0; i < want[p].size(); ++i) {
                const DocWord &g = *got[p]->words[i], &w = want[p][i];
                ++(g.removed ? struck : live);
                // Compared exactly, without a tolerance. The values that only help to place a seam
                // are left out, as a wrong one shows up in the order of the words.
                EXPECT_TRUE(std::tie(g.text, g.sourcePath, g.srcStart, g.srcEnd, g.tlStart, g.tlEnd, g.removed, g.locked,
                                     g.speaker, g.editId) == std::tie(w.text, w.sourcePath, w.srcStart, w.srcEnd,
                                                                     w.tlStart, w.tlEnd, w.removed, w.locked,
                                                                     w.speaker, w.editId))
                    << "round " << round << " word " << g.text << " vs " << w.text;
            }
        }
    }
    // Guards against rounds that agree only because both documents are empty.
    EXPECT_GT(live, 500u);
    EXPECT_GT(struck, 100u);
}

TEST_F(TranscriptEditing, DeletingWordsCutsEveryUnlockedTrackAndRestorePutsBackThePieces) {
    place({clipOf("speech", "v1", "/a", 0, 10), clipOf("music", "a2", "/m.wav", 0, 10),
           clipOf("overlay", "v2", "/o.png", 0, 10)});
    // The lock has to be set before the cut, which skips locked tracks.
    timeline.toggleLock("v2");
    const auto before = joined(timeline.current().clips);
    transcripts.put(tenWords("/a"));
    settle();
    ASSERT_EQ(text(), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
    EXPECT_FALSE(edit->hasEdits());

    edit->selectWord(at("w4"));
    // Extends backwards, from w4 to w3. The selection covers both ends whichever comes first.
    edit->extendSelectionTo(at("w3"));
    EXPECT_EQ(s().selectedCuttableCount(), 2u);
    EXPECT_TRUE(s().isSelected(3) && s().isSelected(4) && !s().isSelected(5));
    // Counts are taken relative to this point, since locking the track may have left a step of its
    // own.
    const auto depth = timeline.undoDepth();
    edit->deleteSelection();
    settle();
    EXPECT_EQ(timeline.undoDepth(), depth + 1) << "one undo step";
    EXPECT_EQ(text(), "w0 w1 w2 [w3] [w4] w5 w6 w7 w8 w9");
    EXPECT_FALSE(s().anchor) << "the rebuild clears the selection";
    EXPECT_TRUE(edit->hasEdits());
    // The cut removes 3 to 5. On both unlocked tracks the rest, from source 5, moves up to 3 and
    // keeps its five seconds.
    EXPECT_EQ(placed(timeline.current().clips),
              (std::vector<Placed>{{"a2", 0, 3, 0}, {"a2", 3, 5, 5}, {"v1", 0, 3, 0}, {"v1", 3, 5, 5}, {"v2", 0, 10, 0}}))
        << "music cut too, the locked overlay untouched";
    const auto& cut = *timeline.current().transcriptEdits->front();
    EXPECT_EQ(std::tie(cut.sourcePath, cut.srcStart, cut.srcEnd, cut.text, cut.tlLen, cut.atSeconds),
              std::make_tuple(std::string("/a"), 3.0, 5.0, std::string("w3 w4"), 2.0, 3.0));
    // One captured piece from the speech track and one from the music track. The locked overlay
    // gave none.
    EXPECT_EQ(cut.removed.size(), 2u);

    // Copies the shared pointer, so the word outlives the rebuild and can be asked about again
    // after the restore.
    const auto struck = (*s().flat)[3];
    EXPECT_EQ(edit->programTimeForWord(*struck), 3);
    // Struck words count in the flat list, so index 6 is still w6. Its source second 6 less the
    // two cut seconds gives 4.
    EXPECT_EQ(edit->programTimeForWord(*(*s().flat)[6]), 4) << "w6 now plays at 4";
    edit->restore(*struck);
    settle();
    EXPECT_EQ(text(), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
    // The restored pieces stay clips of their own between the halves, which is why the comparison
    // with the original joins them first.
    EXPECT_EQ(placed(timeline.current().clips),
              (std::vector<Placed>{{"a2", 0, 3, 0}, {"a2", 3, 2, 3}, {"a2", 5, 5, 5}, {"v1", 0, 3, 0}, {"v1", 3, 2, 3},
                                   {"v1", 5, 5, 5}, {"v2", 0, 10, 0}}));
    EXPECT_EQ(joined(timeline.current().clips), before);
    EXPECT_FALSE(edit->hasEdits());
    EXPECT_EQ(edit->programTimeForWord(*struck), 0) << "its cut is gone";
    for (const auto& w : *s().flat) EXPECT_EQ(w->tlStart, w->srcStart) << w->text;
}

TEST_F(TranscriptEditing, RestoreAllAfterTwoAdjacentCutsInEitherOrder) {
    // After the first pass restoreAll has emptied the list of cuts, so the second starts without
    // any.
    for (bool laterFirst : {false, true}) {
        place({clipOf("speech", "v1", "/a", 0, 10)});
        transcripts.put(tenWords("/a"));
        settle();
        const auto before = joined(timeline.current().clips);
        if (laterFirst) {
            cut("w5", "w6");
            cut("w3", "w4");
        } else {
            cut("w3", "w4");
            cut("w5", "w6");
        }
        // With both cuts made the next live word is w7, at programme 3, and both seams fall there.
        // The source order then keeps w3 and w4 before w5 and w6, whichever cut came first.
        EXPECT_EQ(text(), "w0 w1 w2 [w3] [w4] [w5] [w6] w7 w8 w9") << laterFirst;
        EXPECT_EQ(timeline.current().transcriptEdits->size(), 2u);
        const auto depth = timeline.undoDepth();
        edit->restoreAll();
        settle();
        // Each restored cut records its own step, so an undo after restoreAll brings back one cut
        // at a time.
        EXPECT_EQ(timeline.undoDepth(), depth + 2) << "one step per cut";
        EXPECT_EQ(text(), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9") << laterFirst;
        EXPECT_EQ(joined(timeline.current().clips), before) << laterFirst;
        EXPECT_FALSE(edit->hasEdits());
    }
}

TEST_F(TranscriptEditing, ARestoredWordComesBackWhereItWasTakenOutBeforeThePauseAfterIt) {
    // Words with pauses between them; the cut takes out the word alone.
    const auto spoken = transcriptOf("/a", {{0.2, 0.5, "one"}, {1.2, 1.5, "two"}, {2.2, 2.5, "three"}, {3.2, 3.5, "four"}});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> cuts;
        std::string struck;  // the struck word a click restores, or "" for restore all
    };
    const Case cases[] = {
        {"one word", {{"two", "two"}}, "two"},
        {"two neighbours, the earlier first", {{"two", "two"}, {"three", "three"}}, ""},
        {"two neighbours, the later first", {{"three", "three"}, {"two", "two"}}, ""},
        {"two neighbours, the earlier restored alone", {{"two", "two"}, {"three", "three"}}, "three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Picture and sound play the same words at once, so the document shows them once while a
        // cut changes both tracks.
        place({clipOf("speech", "v1", "/a", 0, 4), clipOf("sound", "a1", "/a", 0, 4)});
        transcripts.put(spoken);
        settle();
        const auto before = joined(timeline.current().clips);
        ASSERT_EQ(text(), "one two three four");
        for (const auto& [from, to] : c.cuts) cut(from, to);
        ASSERT_EQ(timeline.current().transcriptEdits->size(), c.cuts.size());
        if (!c.struck.empty()) {
            const auto& word = *(*s().flat)[static_cast<std::size_t>(at(c.struck))];
            ASSERT_TRUE(word.removed);
            // Finds the cut that struck the word through the id it carries.
            const auto* made = [&]() -> const TranscriptEdit* {
                for (const auto& e : *timeline.current().transcriptEdits)
                    if (e->id == *word.editId) return e.get();
                return nullptr;
            }();
            ASSERT_TRUE(made);
            // With "two" and "three" out, "three" was taken out at 1.9, while the next live word,
            // "four", starts at 2.6.
            EXPECT_NEAR(edit->programTimeForWord(word), made->atSeconds, 1e-9) << "the click seeks where it was taken out";
            edit->restore(word);
        } else {
            edit->restoreAll();
        }
        settle();
        if (timeline.current().transcriptEdits->empty()) {
            EXPECT_EQ(text(), "one two three four");
            EXPECT_EQ(joined(timeline.current().clips), before);
        } else {
            // "three" alone back, "two" still out: the programme plays the source less "two".
            EXPECT_EQ(text(), "one [two] three four");
            // The first piece plays source 0 to 1.2, the second source 1.5 to 4. That is 3.7 s in
            // all, the four seconds less the 0.3 s of "two".
            EXPECT_EQ(joined(timeline.current().clips),
                      (std::vector<Placed>{{"a1", 0, 1.2, 0}, {"a1", 1.2, 2.5, 1.5}, {"v1", 0, 1.2, 0}, {"v1", 1.2, 2.5, 1.5}}));
        }
    }
}

TEST_F(TranscriptEditing, SpeedTwoReversedAndRampedClips) {
    // Speed 2 from source 0: word i plays at i/2.
    place({clipOf("fast", "v1", "/a", 0, 5, 0, 2), clipOf("back", "v1", "/b", 5, 2, 0, -1),
           clipOf("ramp", "v1", "/c", 7, 2, 0)});
    transcripts.put(tenWords("/a"));
    transcripts.put(tenWords("/b", "b"));
    transcripts.put(tenWords("/c", "c"));
    // The ramp is set through the cubit, which is a further change to the timeline, so the history
    // is cleared again afterwards.
    timeline.setClipSpeedRamp("ramp", {{0, 1}, {1, 2}});
    timeline.forgetSnapshots();
    settle();
    EXPECT_EQ((*s().flat)[4]->tlStart, 2);
    cut("w4", "w4");
    // Compares only the beginning, because the words of the other two clips follow.
    EXPECT_EQ(text().substr(0, 30), "w0 w1 w2 w3 [w4] w5 w6 w7 w8 w") << text();
    const auto& clips = *timeline.current().clips;
    ASSERT_GE(clips.size(), 2u);
    // The cut starts at programme 2, which is source 4 at double speed.
    EXPECT_EQ(timeline.current().transcriptEdits->front()->removed.front().sourceStart, 4)
        << "the captured piece advances the source by the speed";
    EXPECT_EQ((*s().flat)[at("w5")]->tlStart, 2) << "w5 follows at once";
    edit->restore(*(*s().flat)[at("w4")]);
    settle();
    // The returned word lasts one source second, or 0.5 s here, so w5 moves from 2 back to 2.5.
    EXPECT_EQ((*s().flat)[at("w4")]->tlStart, 2);
    EXPECT_EQ((*s().flat)[at("w5")]->tlStart, 2.5);

    // Reversed and ramped words are locked: selected alone they cut nothing.
    const auto clipsBefore = timeline.current().clips;
    // The words are selected one at a time, with no cuttable word beside them. A selection that
    // also held a word of the fast clip would still cut that one.
    for (const char* w : {"b1", "c1"}) {
        edit->selectWord(at(w));
        EXPECT_TRUE((*s().flat)[at(w)]->locked) << w;
        EXPECT_EQ(s().selectedCuttableCount(), 0u) << w;
        edit->deleteSelection();
        settle();
        EXPECT_EQ(timeline.current().clips, clipsBefore) << w;
    }
}

TEST_F(TranscriptEditing, RestoreAfterItsTrackWasDeletedStillOpensTheWholeGap) {
    place({clipOf("speech", "v1", "/a", 0, 10), clipOf("music", "a2", "/m.wav", 0, 10)});
    transcripts.put(tenWords("/a"));
    settle();
    cut("w2", "w4");
    timeline.removeTrack("a2");
    settle();
    // Any struck word stands for its whole cut, so restoring w3 brings back w2 and w4 too.
    edit->restore(*(*s().flat)[at("w3")]);
    settle();
    // The music piece has no track to return to, but the later speech still moves from 2 to 5, the
    // full three seconds of the cut.
    EXPECT_EQ(placed(timeline.current().clips), (std::vector<Placed>{{"v1", 0, 2, 0}, {"v1", 2, 3, 2}, {"v1", 5, 5, 5}}));
    EXPECT_EQ(text(), "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9");
}

TEST_F(TranscriptEditing, SelectionKaraokeAndTheirClearing) {
    place({clipOf("speech", "v1", "/a", 0, 10)});
    transcripts.put(transcriptOf("/a", {{0, 1, "one"}, {2, 3, "two"}, {3, 4, "three"}}));
    settle();
    // The three words have the indices 0 to 2, so 3 is just past the end and -1 just before the
    // start.
    edit->selectWord(3);
    edit->extendSelectionTo(-1);
    EXPECT_FALSE(s().anchor) << "out of range: ignored";
    edit->extendSelectionTo(2);
    EXPECT_EQ(s().anchor, 2u) << "no anchor yet: the index becomes it";
    // A plain selection moves the anchor, where extending keeps it.
    edit->selectWord(0);
    edit->extendSelectionTo(1);
    EXPECT_EQ(edit->state()->selectedWords().size(), 2u);

    edit->karaokeAt(2.5);
    EXPECT_EQ(s().karaoke, 1u);
    // Holds the state itself, so the comparison shows whether a new one was emitted.
    const auto same = edit->state();
    edit->karaokeAt(2.9);
    EXPECT_EQ(edit->state(), same) << "the same word emits nothing";
    edit->karaokeAt(1.5);
    EXPECT_FALSE(s().karaoke) << "a gap clears it";
    const auto cleared = edit->state();
    // Past the last word there is nothing to highlight either, and as the highlight is already
    // clear, nothing is emitted.
    edit->karaokeAt(20);
    EXPECT_EQ(edit->state(), cleared);
    // Second 3 is the end of "two" and the start of "three". Counting the end as outside keeps two
    // words from claiming it.
    edit->karaokeAt(3);
    EXPECT_EQ(s().karaoke, 2u) << "an end belongs to the next word";
    EXPECT_EQ(s().anchor, 0u) << "karaoke keeps the selection";

    // A zoom change moves no clip, yet it is a new timeline state, and selection and highlight are
    // cleared with it.
    timeline.setZoom(timeline.current().pixelsPerSecond + 1);
    settle();
    EXPECT_FALSE(s().anchor) << "a zoom change clears the selection";
    EXPECT_FALSE(s().karaoke);
    edit->selectWord(1);
    // TearDown closes the editor once more, so closing has to bear a second call.
    edit->close();
    timeline.setZoom(timeline.current().pixelsPerSecond + 1);
    settle();
    EXPECT_EQ(s().anchor, 1u) << "closed: no rebuild";
}

}  // namespace
