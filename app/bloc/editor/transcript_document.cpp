#include "bloc/editor/transcript_document.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "bloc/editor/speed_ramp.hpp"

namespace talvo::bloc::editor {

using timeline::Ptr;
using timeline::TimelineClip;

namespace {

// Every word of a transcript in spoken order; a segment without words counts as one word that
// spans it. Words without finite times are left out: they have no place in programme order.
struct FlatWord {
    double start, end;
    const std::string* text;
    const std::optional<std::string>* speaker;
};

// The words of one transcript, flattened once per build. When starts and ends both only grow in
// spoken order (as recognisers give them), the words a source range can take lie in one run found
// by binary search; otherwise every word is tried. Either way the same words come out in order.
class WordTable {
public:
    explicit WordTable(const MediaTranscript& transcript) {
        for (const auto& seg : transcript.segments) {
            auto add = [&](double start, double end, const std::string& text) {
                if (std::isfinite(start) && std::isfinite(end)) words_.push_back({start, end, &text, &seg.speaker});
            };
            if (seg.words.empty()) add(seg.start, seg.end, seg.text);
            for (const auto& w : seg.words) add(w.start, w.end, w.text);
        }
        for (std::size_t i = 1; i < words_.size() && monotone_; ++i)
            monotone_ = words_[i - 1].start <= words_[i].start && words_[i - 1].end <= words_[i].end;
    }
    // Calls f for every word, in order, that may end after `lo` and start before `hi` (the caller
    // still tests each one).
    template <class F>
    void within(double lo, double hi, F&& f) const {
        auto first = words_.begin(), last = words_.end();
        if (monotone_) {
            first = std::partition_point(first, last, [&](const FlatWord& w) { return w.end <= lo; });
            last = std::partition_point(first, last, [&](const FlatWord& w) { return w.start < hi; });
        }
        for (auto it = first; it != last; ++it) f(*it);
    }

private:
    std::vector<FlatWord> words_;
    bool monotone_ = true;
};

// Word tables of the transcripts one build reads, each made on first use.
class WordTables {
public:
    explicit WordTables(const TranscriptsByPath& transcripts) : transcripts_(transcripts) {}
    const WordTable* of(const std::string& path) {
        auto it = transcripts_.find(path);
        if (it == transcripts_.end() || !it->second) return nullptr;
        auto [at, fresh] = tables_.try_emplace(it->second.get());
        if (fresh) at->second = std::make_unique<WordTable>(*it->second);
        return at->second.get();
    }

private:
    const TranscriptsByPath& transcripts_;
    std::unordered_map<const MediaTranscript*, std::unique_ptr<WordTable>> tables_;
};


// Where a cut taken out in front of the live word `w` goes back: where the word's pieces play the
// cut's end, as the source between them (a pause) plays before the word. Never before the run of
// pieces that continue one another's source, whose start is where more may have been cut away, nor
// after the word.
double seamBefore(const DocWord& w, double srcEnd) {
    if (!(w.pace > 0)) return w.tlStart;
    // From the clip's own start, so a cut at a piece's edge comes back exactly on that edge.
    const double at = w.clipStart + (srcEnd - w.clipSource) / w.pace;
    return std::min(w.tlStart, std::max(w.runStart, at));
}

// The seam of every cut against one set of live words: per file, the live words by source start
// with the earliest in the programme from each onwards, so a seam is one binary search rather than a
// scan of all words. Answers exactly what resolveRestoreSeam answers.
class SeamIndex {
public:
    explicit SeamIndex(const std::vector<DocWordPtr>& live) {
        for (std::size_t i = 0; i < live.size(); ++i) files_[live[i]->sourcePath].push_back({live[i]->srcStart, i, live[i].get()});
        for (auto& [_, words] : files_) {
            std::sort(words.begin(), words.end(), [](const Entry& a, const Entry& b) { return a.src < b.src; });
            for (std::size_t i = words.size() - 1; i-- > 0;) {
                const Entry& next = words[i + 1];
                const bool later = next.first->tlStart < words[i].first->tlStart ||
                                   (next.first->tlStart == words[i].first->tlStart && next.order < words[i].order);
                if (later) {
                    words[i].first = next.first;
                    words[i].order = next.order;
                }
            }
        }
    }
    double seam(const TranscriptEdit& edit) const {
        auto it = files_.find(edit.sourcePath);
        if (it == files_.end()) return edit.atSeconds;
        const auto& words = it->second;
        const double from = edit.srcEnd - kWordEpsilon;
        auto at = std::lower_bound(words.begin(), words.end(), from, [](const Entry& e, double v) { return e.src < v; });
        return at == words.end() ? edit.atSeconds : seamBefore(*at->first, edit.srcEnd);
    }

private:
    struct Entry {
        double src;
        std::size_t order;       // of `first` among the live words
        const DocWord* first;    // the earliest in the programme from here to the end
    };
    std::unordered_map<std::string, std::vector<Entry>> files_;
};

struct Entry {
    bool deleted;
    double key;
    double src;
    DocWordPtr w;
};

}  // namespace

bool isClipLocked(const TimelineClip& clip) { return !clip.speedRamp.empty() || !(clip.speed > 0); }

double sourceConsumed(const TimelineClip& clip) {
    if (!clip.speedRamp.empty()) return speedRampSourceConsumed(clip.speedRamp, clip.duration, 1);
    return clip.duration * std::abs(clip.speed);
}

double coveredSrcEnd(const TimelineClip& clip) { return clip.sourceStart + sourceConsumed(clip); }

namespace {

// Two clips of one file that play the same words at the same time (a picture and its linked sound,
// or an unlinked copy in sync) give each word once, locked when either clip is. Such twins start
// together, so they lie in one run of equal starts of the sorted words; sorting that run by the
// other times brings them side by side. The words keep their order.
std::vector<DocWordPtr> withoutTwins(std::vector<DocWordPtr> words) {
    auto near = [](double a, double b) { return std::abs(a - b) <= kWordEpsilon; };
    auto twins = [&](const DocWord& a, const DocWord& b) {
        return a.sourcePath == b.sourcePath && near(a.srcStart, b.srcStart) && near(a.srcEnd, b.srcEnd) &&
               near(a.tlStart, b.tlStart) && near(a.tlEnd, b.tlEnd);
    };
    std::vector<DocWordPtr> out;
    out.reserve(words.size());
    std::vector<std::size_t> run;
    std::vector<char> dropped;
    for (std::size_t i = 0; i < words.size();) {
        std::size_t j = i + 1;
        while (j < words.size() && near(words[j]->tlStart, words[i]->tlStart)) ++j;
        if (j - i > 1) {
            run.resize(j - i);
            for (std::size_t k = 0; k < run.size(); ++k) run[k] = i + k;
            std::sort(run.begin(), run.end(), [&](std::size_t a, std::size_t b) {
                const DocWord &x = *words[a], &y = *words[b];
                return std::tie(x.sourcePath, x.srcStart, x.srcEnd, x.tlEnd, a) < std::tie(y.sourcePath, y.srcStart, y.srcEnd, y.tlEnd, b);
            });
            dropped.assign(j - i, 0);
            std::size_t kept = run[0];
            for (std::size_t k = 1; k < run.size(); ++k) {
                const std::size_t at = run[k];
                if (!twins(*words[kept], *words[at])) {
                    kept = at;
                    continue;
                }
                dropped[at - i] = 1;
                if (words[at]->locked && !words[kept]->locked) {
                    DocWord locked = *words[kept];
                    locked.locked = true;
                    locked.pace = 0;
                    words[kept] = std::make_shared<const DocWord>(std::move(locked));
                }
            }
        }
        for (std::size_t k = i; k < j; ++k)
            if (j - i == 1 || !dropped[k - i]) out.push_back(std::move(words[k]));
        i = j;
    }
    return out;
}

std::vector<DocWordPtr> liveWords(WordTables& tables, const std::vector<Ptr<TimelineClip>>& clips) {
    std::vector<std::pair<const TimelineClip*, const WordTable*>> used;
    for (const auto& c : clips) {
        if (c->title || !c->path) continue;
        if (const auto* t = tables.of(*c->path)) used.emplace_back(c.get(), t);
    }
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first->start < b.first->start; });
    // Where each clip's run of pieces begins: a piece that starts where the one before it on its
    // track ends, and plays on from where that one's source ends, continues its run.
    std::unordered_map<const TimelineClip*, double> runStart;
    {
        std::map<std::pair<std::string, std::string>, const TimelineClip*> last;  // by track and file
        for (const auto& [clip, table] : used) {
            double run = clip->start;
            auto& before = last[{clip->trackId, *clip->path}];
            if (before && !isClipLocked(*before) && !isClipLocked(*clip) && before->speed == clip->speed &&
                std::abs(before->start + before->duration - clip->start) <= kWordEpsilon &&
                std::abs(coveredSrcEnd(*before) - clip->sourceStart) <= kWordEpsilon)
                run = runStart[before];
            runStart[clip] = run;
            before = clip;
        }
    }
    std::vector<DocWordPtr> out;
    for (const auto& [clip, table] : used) {
        const double srcLo = clip->sourceStart, srcHi = coveredSrcEnd(*clip);
        const double s0 = clip->start, s1 = clip->start + clip->duration;
        const bool locked = isClipLocked(*clip);
        const double k = std::abs(clip->speed);
        const double lo = srcLo + kWordEpsilon, hi = srcHi - kWordEpsilon;
        table->within(lo, hi, [&](const FlatWord& fw) {
            if (fw.end <= lo || fw.start >= hi) return;
            const double v = std::max(fw.start, srcLo), w = std::min(fw.end, srcHi);
            if (w <= v) return;
            DocWord d;
            d.text = *fw.text;
            d.sourcePath = *clip->path;
            d.srcStart = fw.start;
            d.srcEnd = fw.end;
            if (locked) {
                d.tlStart = s0;
                d.tlEnd = s1;
            } else {
                d.tlStart = std::clamp(s0 + (v - srcLo) / k, s0, std::max(s0, s1));
                d.tlEnd = std::clamp(s0 + (w - srcLo) / k, s0, std::max(s0, s1));
            }
            d.locked = locked;
            d.speaker = *fw.speaker;
            d.clipStart = s0;
            d.clipSource = srcLo;
            d.pace = locked ? 0 : k;
            d.runStart = runStart[clip];
            out.push_back(std::make_shared<const DocWord>(std::move(d)));
        });
    }
    std::stable_sort(out.begin(), out.end(), [](const DocWordPtr& a, const DocWordPtr& b) { return a->tlStart < b->tlStart; });
    return withoutTwins(std::move(out));
}

std::vector<DocWordPtr> struck(WordTables& tables, const TranscriptEdit& edit) {
    std::vector<DocWordPtr> out;
    auto add = [&](double start, double end, const std::string& text, std::optional<std::string> speaker) {
        DocWord d;
        d.text = text;
        d.sourcePath = edit.sourcePath;
        d.srcStart = start;
        d.srcEnd = end;
        d.removed = true;
        d.speaker = std::move(speaker);
        d.editId = edit.id;
        out.push_back(std::make_shared<const DocWord>(std::move(d)));
    };
    if (const auto* t = tables.of(edit.sourcePath)) {
        const double lo = edit.srcStart + kWordEpsilon, hi = edit.srcEnd - kWordEpsilon;
        t->within(lo, hi, [&](const FlatWord& w) {
            if (w.end > lo && w.start < hi) add(w.start, w.end, *w.text, *w.speaker);
        });
    }
    if (out.empty() && !edit.text.empty()) add(edit.srcStart, edit.srcEnd, edit.text, std::nullopt);
    std::stable_sort(out.begin(), out.end(), [](const DocWordPtr& a, const DocWordPtr& b) { return a->srcStart < b->srcStart; });
    return out;
}

}  // namespace

std::vector<DocWordPtr> activeWords(const TranscriptsByPath& transcripts, const std::vector<Ptr<TimelineClip>>& clips) {
    WordTables tables(transcripts);
    return liveWords(tables, clips);
}

std::vector<DocWordPtr> struckWords(const TranscriptsByPath& transcripts, const TranscriptEdit& edit) {
    WordTables tables(transcripts);
    return struck(tables, edit);
}

double resolveRestoreSeam(const TranscriptEdit& edit, const std::vector<DocWordPtr>& words) {
    const DocWord* next = nullptr;
    for (const auto& w : words) {
        if (w->removed || w->sourcePath != edit.sourcePath || !(w->srcStart >= edit.srcEnd - kWordEpsilon)) continue;
        if (!next || w->tlStart < next->tlStart) next = w.get();
    }
    return next ? seamBefore(*next, edit.srcEnd) : edit.atSeconds;
}

TranscriptDocument buildTranscriptDocument(const TranscriptsByPath& transcripts, const std::vector<Ptr<TimelineClip>>& clips,
                                           const std::vector<Ptr<TranscriptEdit>>& edits) {
    WordTables tables(transcripts);
    auto live = liveWords(tables, clips);
    std::vector<Entry> entries;
    entries.reserve(live.size());
    for (const auto& w : live) entries.push_back({false, w->tlStart, w->srcStart, w});
    if (!edits.empty()) {
        const SeamIndex seams(live);
        for (const auto& e : edits) {
            const double key = seams.seam(*e) - kStruckLead;
            for (auto& w : struck(tables, *e)) entries.push_back({true, key, w->srcStart, std::move(w)});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.deleted != b.deleted) return a.deleted;
        return a.src < b.src;
    });
    TranscriptDocument doc;
    std::optional<std::string> speaker;
    std::vector<DocWordPtr> words;
    auto flush = [&] {
        if (!words.empty()) doc.push_back(std::make_shared<const DocParagraph>(DocParagraph{speaker, std::move(words)}));
        words.clear();
    };
    for (auto& e : entries) {
        if (!words.empty() && e.w->speaker != speaker) flush();
        if (words.empty()) speaker = e.w->speaker;
        words.push_back(std::move(e.w));
    }
    flush();
    return doc;
}

}  // namespace talvo::bloc::editor
