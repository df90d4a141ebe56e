/*
 * Keeps what a bin drag carries and the registry that turns a text token back into it. A payload
 * made by BinDrag::make asks its probe function once, through ensureProbe, and writes the answer
 * into its own fields. A drag's start puts the payload, or a transition family, into the registry;
 * the receiver looks it up by token, and remove drops it.
 */
#include "ui/widget/editor/bin/bin_drag_model.hpp"

#include <unistd.h>

#include <map>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using service::engine::MediaProbe;

Task<std::optional<MediaProbe>> probeMedia(bloc::editor::TimelineCubit& timeline, std::string path) {
    auto asked = timeline.probe(std::move(path));
    const std::optional<json::Json> answer = co_await asked;
    if (!answer) co_return std::nullopt;
    // An answer that fromJson rejects with an exception ends as none, the same as no answer.
    try {
        co_return MediaProbe::fromJson(*answer);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

MediaProbeFn mediaProbeOf(bloc::editor::TimelineCubit& timeline) {
    // The timeline is held by reference, so the returned function must not be called after the
    // cubit is gone.
    return [&timeline](std::string path) { return probeMedia(timeline, std::move(path)); };
}

std::shared_ptr<BinDrag> BinDrag::make(std::string path, std::string label, MediaProbeFn probe) {
    std::shared_ptr<BinDrag> drag(new BinDrag());
    drag->path = std::move(path);
    drag->label = std::move(label);
    drag->probe = std::move(probe);
    return drag;
}

Task<> BinDrag::ensureProbe() {
    // The coroutine gets its own shared pointer, which keeps the payload alive until the probe
    // ends even if the drag is dropped earlier.
    if (!future_) future_ = run(shared_from_this());
    return *future_;
}

Task<> BinDrag::run(std::shared_ptr<BinDrag> self) {
    // Without a probe function the task ends at once and the defaults stay: 5 s, with sound and
    // picture.
    if (!self->probe) co_return;
    auto asked = self->probe(self->path);
    const std::optional<MediaProbe> answer = co_await asked;
    // A length of 0 says nothing about the file: keep the 5 s and the sound.
    if (answer && answer->placedLength() > 0) {
        self->duration = answer->placedLength();
        self->hasAudio = answer->hasAudio;
        self->hasVideo = answer->hasVideo;
    }
}

namespace bin_drags {

namespace {
struct Registry {
    std::map<std::string, std::shared_ptr<BinDrag>, std::less<>> drags;
    std::map<std::string, bloc::editor::timeline::TransitionFamily, std::less<>> families;
    std::uint64_t next = 0;
    // One counter serves both maps, so a token names a drag or a family, not both. In process 4321
    // the first two are "bindrag:4321:1" and "bindrag:4321:2".
    std::string token() { return "bindrag:" + std::to_string(::getpid()) + ":" + std::to_string(++next); }
};
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

std::string add(std::shared_ptr<BinDrag> drag) {
    auto& r = registry();
    std::string token = r.token();
    r.drags.emplace(token, std::move(drag));
    return token;
}

std::string addFamily(bloc::editor::timeline::TransitionFamily family) {
    auto& r = registry();
    std::string token = r.token();
    r.families.emplace(token, family);
    return token;
}

std::optional<bloc::editor::timeline::TransitionFamily> findFamily(std::string_view token) {
    auto& r = registry();
    auto it = r.families.find(token);
    if (it == r.families.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<BinDrag> find(std::string_view token) {
    auto& r = registry();
    auto it = r.drags.find(token);
    return it == r.drags.end() ? nullptr : it->second;
}

void remove(std::string_view token) {
    auto& r = registry();
    // An unknown token changes nothing.
    if (auto it = r.drags.find(token); it != r.drags.end()) r.drags.erase(it);
    if (auto it = r.families.find(token); it != r.families.end()) r.families.erase(it);
}

std::size_t size() { return registry().drags.size() + registry().families.size(); }

}  // namespace bin_drags

}  // namespace talvo::ui::editor
