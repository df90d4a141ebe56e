#include "bloc/editor/transcript_document.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "bloc/editor/speed_ramp.hpp"

namespace talvo::bloc::editor {

using timeline::Ptr;
using timeline::TimelineClip;

namespace {

// Every word of the transcript in spoken order; a segment without words counts as one word that
// spans it. Words without finite times are left out: they have no place in programme order.
template <class F>
void forEachWord(const MediaTranscript& transcript, F&& f) {
    for (const auto& seg : transcript.segments) {
        auto visit = [&](double start, double end, const std::string& text) {
            if (std::isfinite(start) && std::isfinite(end)) f(start, end, text, seg.speaker);
        };
        if (seg.words.empty()) {
            visit(seg.start, seg.end, seg.text);
            continue;
        }
        for (const auto& w : seg.words) visit(w.start, w.end, w.text);
    }
}

const MediaTranscript* transcriptOf(const TranscriptsByPath& transcripts, const std::string& path) {
    auto it = transcripts.find(path);
    return it == transcripts.end() ? nullptr : it->second.get();
}

// The seam of every cut against one set of live words: per file, the live words by source start
// with the least programme start from each onwards, so a seam is one binary search rather than a
// scan of all words. Answers exactly what resolveRestoreSeam answers.
class SeamIndex {
public:
    explicit SeamIndex(const std::vector<DocWordPtr>& live) {
        for (const auto& w : live) files_[w->sourcePath].push_back({w->srcStart, w->tlStart});
        for (auto& [_, words] : files_) {
            std::sort(words.begin(), words.end(), [](const Entry& a, const Entry& b) { return a.src < b.src; });
            for (std::size_t i = words.size() - 1; i-- > 0;) words[i].tl = std::min(words[i].tl, words[i + 1].tl);
        }
    }
    double seam(const TranscriptEdit& edit) const {
        auto it = files_.find(edit.sourcePath);
        if (it == files_.end()) return edit.atSeconds;
        const auto& words = it->second;
        const double from = edit.srcEnd - kWordEpsilon;
        auto at = std::lower_bound(words.begin(), words.end(), from, [](const Entry& e, double v) { return e.src < v; });
        return at == words.end() ? edit.atSeconds : at->tl;
    }

private:
    struct Entry {
        double src;
        double tl;  // the least programme start from here to the end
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

std::vector<DocWordPtr> activeWords(const TranscriptsByPath& transcripts, const std::vector<Ptr<TimelineClip>>& clips) {
    std::vector<std::pair<const TimelineClip*, const MediaTranscript*>> used;
    for (const auto& c : clips) {
        if (c->title || !c->path) continue;
        if (const auto* t = transcriptOf(transcripts, *c->path)) used.emplace_back(c.get(), t);
    }
    std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first->start < b.first->start; });
    std::vector<DocWordPtr> out;
    for (const auto& [clip, transcript] : used) {
        const double srcLo = clip->sourceStart, srcHi = coveredSrcEnd(*clip);
        const double s0 = clip->start, s1 = clip->start + clip->duration;
        const bool locked = isClipLocked(*clip);
        const double k = std::abs(clip->speed);
        forEachWord(*transcript, [&](double start, double end, const std::string& text,
                                     const std::optional<std::string>& speaker) {
            if (end <= srcLo + kWordEpsilon || start >= srcHi - kWordEpsilon) return;
            const double v = std::max(start, srcLo), w = std::min(end, srcHi);
            if (w <= v) return;
            DocWord d;
            d.text = text;
            d.sourcePath = *clip->path;
            d.srcStart = start;
            d.srcEnd = end;
            if (locked) {
                d.tlStart = s0;
                d.tlEnd = s1;
            } else {
                d.tlStart = std::clamp(s0 + (v - srcLo) / k, s0, std::max(s0, s1));
                d.tlEnd = std::clamp(s0 + (w - srcLo) / k, s0, std::max(s0, s1));
            }
            d.locked = locked;
            d.speaker = speaker;
            out.push_back(std::make_shared<const DocWord>(std::move(d)));
        });
    }
    std::stable_sort(out.begin(), out.end(), [](const DocWordPtr& a, const DocWordPtr& b) { return a->tlStart < b->tlStart; });
    return out;
}

std::vector<DocWordPtr> struckWords(const TranscriptsByPath& transcripts, const TranscriptEdit& edit) {
    std::vector<DocWordPtr> out;
    auto struck = [&](double start, double end, const std::string& text, std::optional<std::string> speaker) {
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
    if (const auto* t = transcriptOf(transcripts, edit.sourcePath)) {
        forEachWord(*t, [&](double start, double end, const std::string& text, const std::optional<std::string>& speaker) {
            if (end > edit.srcStart + kWordEpsilon && start < edit.srcEnd - kWordEpsilon) struck(start, end, text, speaker);
        });
    }
    if (out.empty() && !edit.text.empty()) struck(edit.srcStart, edit.srcEnd, edit.text, std::nullopt);
    std::stable_sort(out.begin(), out.end(), [](const DocWordPtr& a, const DocWordPtr& b) { return a->srcStart < b->srcStart; });
    return out;
}

double resolveRestoreSeam(const TranscriptEdit& edit, const std::vector<DocWordPtr>& words) {
    std::optional<double> least;
    for (const auto& w : words) {
        if (w->removed || w->sourcePath != edit.sourcePath || !(w->srcStart >= edit.srcEnd - kWordEpsilon)) continue;
        if (!least || w->tlStart < *least) least = w->tlStart;
    }
    return least.value_or(edit.atSeconds);
}

TranscriptDocument buildTranscriptDocument(const TranscriptsByPath& transcripts, const std::vector<Ptr<TimelineClip>>& clips,
                                           const std::vector<Ptr<TranscriptEdit>>& edits) {
    auto live = activeWords(transcripts, clips);
    std::vector<Entry> entries;
    entries.reserve(live.size());
    for (const auto& w : live) entries.push_back({false, w->tlStart, w->srcStart, w});
    if (!edits.empty()) {
        const SeamIndex seams(live);
        for (const auto& e : edits) {
            const double key = seams.seam(*e) - kStruckLead;
            for (auto& w : struckWords(transcripts, *e)) entries.push_back({true, key, w->srcStart, std::move(w)});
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
