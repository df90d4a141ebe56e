/*
 * Makes chapters from the transcript, detected scene changes or fixed intervals, lets their titles
 * be edited, and writes them out as timeline guides, into a media file or as a text list. Control
 * goes from config to result to done, with a way back from result to config, and each method first
 * checks that it is called in its phase. Methods that wait take a watch beforehand and test it
 * before they touch the model again.
 */
#include "ui/widget/editor/dialogs/analysis/chapters_dialog_model.hpp"

#include <cctype>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/media/frame_scores.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::platform::tr;

// Control bytes become spaces before the ends are trimmed, so "\tIntro\n" gives "Intro" and "A\nB"
// gives "A B". Bytes from 0x80 up are kept, which leaves UTF-8 text whole.
std::string cleanChapterTitle(std::string_view title) {
    std::string out(title);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The comparison ignores case: "list.TXT" stays as it is, while "list" becomes "list.txt".
std::string withTxtExtension(std::string path) {
    auto lower = path.size() >= 4 ? path.substr(path.size() - 4) : std::string{};
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != ".txt") path += ".txt";
    return path;
}

// Members are initialised in the order the class declares them, so source must come before
// transcript_, which empties the parameter it tests, and services_ before detector_.
ChaptersModel::ChaptersModel(be::TimelineCubit& timeline, std::vector<be::TranscriptSegment> transcript,
                             support::AnalysisServices services, ChaptersPorts ports)
    : source(transcript.empty() ? detail::ChSource::scenes : detail::ChSource::transcript), timeline_(timeline),
      transcript_(std::move(transcript)), services_(std::move(services)), ports_(ports),
      detector_(services_.makeSceneDetect()) {}

void ChaptersModel::choose(detail::ChSource next) {
    if (next == detail::ChSource::transcript && !hasTranscript()) return;
    if (next == source) return;
    source = next;
    changed();
}

// Chapters and titles are replaced together so that an index means the same chapter in both;
// earlier title edits are dropped.
void ChaptersModel::show(std::vector<be::Chapter> made) {
    chapters = std::move(made);
    titles.clear();
    for (const auto& c : chapters) titles.push_back(c.title);
    phase = AiPhase::result;
    changed();
}

pyrane::core::Task<> ChaptersModel::generate() {
    // The phase stays config during detection, so busy is what stops a second run.
    if (phase != AiPhase::config || busy) co_return;
    const std::string prefix = tr("chapters_prefix");
    switch (source) {
        case detail::ChSource::intervals:
            show(be::chaptersAtIntervals(prefix, interval * 60, timelineEnd(*timeline_.current().clips)));
            co_return;
        case detail::ChSource::transcript:
            show(be::buildChapters(transcript_, {.gapThresholdSec = gap, .minChapterSec = minLength}));
            co_return;
        case detail::ChSource::scenes: break;
    }
    const auto path = defaultSource(*timeline_.current().clips);
    if (!path) co_return;
    const auto alive = watch();
    // A local copy keeps hold of the detector for as long as the detection is awaited.
    const auto detector = detector_;
    busy = true;
    changed();
    auto detecting = services_.detectScenes(*detector, *path, 0.4);
    const auto times = co_await detecting;
    if (!alive) co_return;
    busy = false;
    // The clips are read again because the timeline may have changed during the wait. A failed
    // detection counts as one that found no scenes.
    const auto clips = clipRecords(*timeline_.current().clips);
    const auto mapped = media::mapSceneTimesToTimeline(times.value_or(std::vector<double>{}), clips, *path);
    show(be::chaptersFromScenes(mapped, prefix, minLength));
}

// Pairs the original start times with the cleaned titles and leaves the model's lists untouched.
std::vector<be::Chapter> ChaptersModel::edited() const {
    std::vector<be::Chapter> out;
    for (std::size_t i = 0; i < chapters.size(); ++i)
        out.push_back({chapters[i].start, cleanChapterTitle(i < titles.size() ? titles[i] : chapters[i].title)});
    return out;
}

void ChaptersModel::mark() {
    if (phase != AiPhase::result || chapters.empty()) return;
    for (const auto& c : edited()) timeline_.addGuide(c.start, c.title);
    // Leaving the result phase keeps a second call from adding the same guides again.
    phase = AiPhase::done;
    changed();
}

pyrane::core::Task<> ChaptersModel::embed() {
    if (phase != AiPhase::result || chapters.empty()) co_return;
    const auto alive = watch();
    // Taken before the first wait, so the closing message can be shown without going through the
    // model.
    auto& messages = ports_.messages;
    auto picking = pickMediaFile(ports_.files);
    const auto picked = co_await picking;
    if (!picked || !alive) co_return;
    auto embedding = services_.embedChapters(*picked, edited(), timelineEnd(*timeline_.current().clips));
    const bool ok = co_await embedding;
    // The message is the application's, not the dialog's: it shows even after a close.
    messages.show(tr(ok ? "chapters_embed_done" : "chapters_embed_failed"));
    if (!ok || !alive) co_return;
    phase = AiPhase::done;
    changed();
}

pyrane::core::Task<> ChaptersModel::exportList() {
    if (phase != AiPhase::result) co_return;
    const auto alive = watch();
    support::SaveFileRequest request;
    request.title = tr("chapters_export");
    request.proposedName = "chapters.txt";
    request.filter.extensions = {"txt"};
    auto asking = ports_.files.saveFile(std::move(request));
    const auto chosen = co_await asking;
    if (!chosen || !alive) co_return;
    const std::string target = withTxtExtension(*chosen);
    // Built before the background job starts, so the job works on its own copies and never reads
    // the model.
    std::string text = be::chaptersToYouTube(edited());
    auto writing = pyrane::core::runInBackground([target, text = std::move(text)] {
        return pyrane::platform::writeFileAtomic(target, text).has_value();
    });
    const bool written = co_await writing;
    if (!alive) co_return;
    if (!written) {
        // Nothing was written: the chapters stay for another try.
        ports_.messages.show(tr("chapters_export_failed"));
        co_return;
    }
    phase = AiPhase::done;
    changed();
}

void ChaptersModel::back() {
    if (phase != AiPhase::result) return;
    phase = AiPhase::config;
    changed();
}

std::string ChaptersModel::intervalText(double minutes) {
    // Whole minutes drop the decimal: 2 reads "2 min" and 2.5 reads "2.5 min".
    const bool whole = minutes == static_cast<double>(be::roundToInt(minutes));
    return support::fixed(minutes, whole ? 0 : 1) + " min";
}
std::string ChaptersModel::minLengthText(double seconds) { return support::fixed(seconds, 0) + " s"; }
std::string ChaptersModel::gapText(double seconds) { return support::fixed(seconds, 1) + " s"; }

}  // namespace talvo::ui::editor
