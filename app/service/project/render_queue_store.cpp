/*
 * Keeps the render queue as a JSON object whose "jobs" list holds one record per job. A single
 * field table drives both directions, so toJson and fromJson agree on keys and defaults. Saving
 * encodes the list and hands it to the shared store helpers with a check of the text already
 * there; loading reads through the same helpers and rebuilds the jobs one by one. Jobs cut off by
 * the end of a session are recognised on loading, and their status then selects which partial
 * exports are removed.
 */
#include "service/project/render_queue_store.hpp"

#include <array>

#include "bloc/editor/timeline/record_json.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/small_stores.hpp"
#include "service/project/store_files.hpp"

namespace talvo::project {

namespace {

using namespace talvo::bloc::editor::timeline;

// Listed in the order of the enumerators. These words are also what the file stores, so after a
// rename, jobs saved under the old word would read as pending.
const EnumNames<RenderJobStatus, 5> kStatusNames{"pending", "rendering", "done", "failed", "interrupted"};

const FieldTable<RenderQueueEntry>& table() {
    using E = RenderQueueEntry;
    // Supplies the codec defaults from the struct itself; the literal defaults in the table repeat
    // the struct's initialisers and must change with them.
    static const E d;
    static const FieldTable<E> t{
        fields::requiredText("id", &E::id),
        fields::text("label", &E::label, "", Write::always),
        fields::text("output", &E::output, "", Write::always),
        fields::text("video", &E::video, d.video, Write::always),
        fields::text("audio", &E::audio, d.audio, Write::always),
        fields::integer("width", &E::width, 0, Write::always),
        fields::integer("height", &E::height, 0, Write::always),
        fields::integer("fpsNum", &E::fpsNum, 0, Write::always),
        fields::integer("fpsDen", &E::fpsDen, 0, Write::always),
        fields::integer("vbKbps", &E::vbKbps, 0, Write::always),
        fields::flag("hardware", &E::hardware, true, Write::always),
        fields::number("inSec", &E::inSec, 0, Write::always),
        fields::number("outSec", &E::outSec, 0, Write::always),
        fields::enumeration("status", &E::status, kStatusNames, RenderJobStatus::pending),
    };
    return t;
}

}  // namespace

std::string_view renderJobStatusName(RenderJobStatus status) { return enumName(kStatusNames, status); }
std::string renderJobStatusText(RenderJobStatus status) {
    return "RenderJobStatus." + std::string(renderJobStatusName(status));
}

Json RenderQueueEntry::toJson() const { return toObject(table(), *this); }

RenderQueueEntry RenderQueueEntry::fromJson(const Json& object, const json::Path& at) {
    auto e = fromObject(table(), object, at);
    if (e.status == RenderJobStatus::rendering) e.status = RenderJobStatus::interrupted;
    // The table has no progress field, so it is derived from the status: a job saved at 0.4 while
    // rendering comes back at 0.0.
    e.progress = e.status == RenderJobStatus::done ? 1.0 : 0.0;
    return e;
}

Task<> RenderQueueStore::save(std::vector<RenderQueueEntry> jobs) {
    auto file = store::fileNamed(kRenderQueueFile);
    if (!file) return Task<>::completed();
    // Stays without a value for an empty queue, which asks for deletion instead of a file with an
    // empty list.
    std::optional<std::string> bytes;
    if (!jobs.empty()) {
        Json list = Json::array();
        for (const auto& j : jobs) list.push_back(j.toJson());
        bytes = detail::wrapList("jobs", std::move(list));
    }
    // A queue this version cannot read whole is kept aside rather than written over.
    return store::replaceKeeping(*file, std::move(bytes), [](std::string_view text) {
        return detail::readsWhole<RenderQueueEntry>(text, "jobs");
    });
}

Task<std::optional<std::vector<RenderQueueEntry>>> RenderQueueStore::load() {
    using Result = std::optional<std::vector<RenderQueueEntry>>;
    // An element the reader refuses throws out of the loop, so the jobs read before it are dropped
    // too.
    try {
        auto file = store::fileNamed(kRenderQueueFile);
        if (!file) co_return Result{};
        auto read = store::readQueued(*file);
        auto text = co_await read;
        if (!text) co_return Result{};
        auto list = detail::unwrapList(*text, "jobs");
        if (!list) co_return Result{};
        std::vector<RenderQueueEntry> jobs;
        const auto at = json::kRoot.child("jobs");
        for (std::size_t i = 0; i < list->size(); ++i) jobs.push_back(RenderQueueEntry::fromJson((*list)[i], at.item(i)));
        co_return jobs;
    } catch (...) {
    }
    co_return Result{};
}

Task<> RenderQueueStore::clear() { return save({}); }

Task<> RenderQueueStore::removeInterruptedParts(std::vector<RenderQueueEntry> jobs) {
    return pyrane::core::runInBackground([jobs = std::move(jobs)] {
        for (const auto& job : jobs) {
            // An empty output would otherwise name a file called just ".part" in the working
            // directory.
            if (job.status != RenderJobStatus::interrupted || job.output.empty()) continue;
            const std::string part = job.output + ".part";
            if (store::removeIfUnheld(part)) json::logLine("removed the partial export " + part);
        }
    });
}

}  // namespace talvo::project
