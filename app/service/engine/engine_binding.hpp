#pragma once
// The engine and host libraries, loaded at run time from the program's own lib/ folder, and one
// typed operation per export. Every output record is zero-filled before its call and freed after
// it on every path; engine bytes are copied and given back before anything is decoded.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/engine/engine_failure.hpp"
#include "service/engine/json_read.hpp"
#include "service/engine/model.hpp"
#include "talvo_host.h"
#include "te_engine.h"

namespace talvo::service::engine {

// The dynamic loader's refusal: a library that cannot be opened, or an export it lacks.
class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exports the binding reaches, in table order; each is looked up on its first call.
#define TALVO_ENGINE_EXPORTS(X)                                                                                    \
    X(te_last_error) X(te_bytes_free) X(te_abi_version) X(te_engine_create) X(te_engine_destroy)                   \
    X(te_engine_capabilities) X(te_project_load) X(te_project_new) X(te_project_free) X(te_project_import)         \
    X(te_project_probe) X(te_project_media_manifest) X(te_project_import_asset) X(te_project_apply) X(te_project_undo) X(te_project_redo)    \
    X(te_project_history_depth) X(te_project_describe) X(te_project_view_events) X(te_project_save)               \
    X(te_project_journal_append) X(te_id_new) X(te_project_set_media) X(te_frame_copy) X(te_preview_open)         \
    X(te_preview_open_source) X(te_preview_close) X(te_preview_transport) X(te_preview_position)                  \
    X(te_preview_next_frame) X(te_preview_release_frame) X(te_preview_describe) X(te_effect_catalog)              \
    X(te_font_catalog) X(te_project_set_cache) X(te_render_start) X(te_job_status) X(te_job_next_event)              \
    X(te_job_cancel) X(te_job_release) X(te_source_stabilise_request) X(te_source_stabilise_shape)                 \
    X(te_project_stabilise_commit) X(te_scopes)
#define TALVO_HOST_EXPORTS(X)                                                                                      \
    X(talvo_host_declare_root) X(talvo_host_media_table) X(talvo_host_cache_table) X(talvo_host_sink_open)        \
    X(talvo_host_sink_close) X(talvo_host_sink_table)

// The engine's time and the application's meet here only: value = ticks, num = rate denominator,
// den = rate numerator (a tick lasts num/den seconds, the rate is ticks per second).
inline TeTime teTimeOf(const RationalTime& t) { return TeTime{t.ticks, t.rateDen, t.rateNum}; }
inline RationalTime rationalTimeOf(const TeTime& t) { return RationalTime{t.value, t.den, t.num}; }

// A picture copied out of the engine: 8-bit RGBA rows, top to bottom.
struct CopiedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t stride = 0;
    TeTime time{0, 1, 1};
    std::vector<std::uint8_t> pixels;
};

// A render job's progress as last read.
struct JobState {
    bool running = false;
    bool succeeded = false;
    std::uint64_t framesDone = 0;
    std::uint64_t framesTotal = 0;
};

// One event of a render job, its message copied out of the engine.
struct JobEvent {
    std::string kind;  // "started", "progress", "finished", "failed" or "cancelled"
    EngineStatus status = EngineStatus::ok;
    std::uint32_t detail = 0;
    std::uint64_t value = 0;
    std::string message;
};

class EngineBinding {
public:
    // The interface version below which the engine is refused.
    static constexpr std::uint32_t kMinimumAbi = 12;

    // Loads both libraries from `folder` (the plain name only where the file is absent), checks the
    // version, then opens the host library. Throws LibraryError or EngineFailure; never closes.
    static std::shared_ptr<EngineBinding> open(const std::filesystem::path& folder);
    // <folder of the running program>/lib.
    static std::filesystem::path programLibraryFolder();
    // The process's binding from the program's folder; a failed load is thrown and retried next time.
    static EngineBinding& instance();
    // Whether the process's binding exists or can be made now; never throws.
    static bool available();

    // Call conventions.
    void check(TeStatus status, const char* call) const;
    static std::string span(const TeSpan& span);
    // Runs `run(TeBytes*)`, copies the bytes and gives them back to the engine on every path.
    template <class Run>
    std::vector<std::uint8_t> bytes(Run&& run, const char* call) const {
        TeBytes out{};
        struct Release {
            const EngineBinding& self;
            TeBytes& out;
            ~Release() { self.freeBytes(out); }
        } release{*this, out};
        check(run(&out), call);
        if (!out.data || out.len == 0) return {};
        return {out.data, out.data + out.len};
    }
    // The decoded JSON of `bytes`, or none when the engine answered nothing; FormatError otherwise.
    template <class Run>
    std::optional<json::Json> json(Run&& run, const char* call) const {
        return decode(bytes(std::forward<Run>(run), call), call);
    }
    // `json` that has to be an object (else a json::DecodeError); nothing gives the empty object.
    template <class Run>
    json::Json step(Run&& run, const char* call) const {
        return objectOf(json(std::forward<Run>(run), call), call);
    }
    template <class Body>
    static decltype(auto) withBytes(std::span<const std::uint8_t> in, Body&& body) {
        // Never a null pointer, also for no bytes.
        std::vector<std::uint8_t> copy(in.empty() ? 1 : in.size(), 0);
        std::copy(in.begin(), in.end(), copy.begin());
        return body(static_cast<const std::uint8_t*>(copy.data()), static_cast<std::uint64_t>(in.size()));
    }
    template <class Body>
    static decltype(auto) withText(std::string_view text, Body&& body) {
        return withBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                         std::forward<Body>(body));
    }
    template <class Body>
    static decltype(auto) withCStrings(std::string_view first, std::string_view second, Body&& body) {
        const std::string a(first), b(second);
        return body(a.c_str(), b.c_str());
    }
    static std::optional<json::Json> decode(const std::vector<std::uint8_t>& bytes, const char* call);
    static json::Json objectOf(std::optional<json::Json> value, const char* call);

    // Projects. Handles travel as 64-bit integers between the UI thread and the engine worker.
    std::int64_t projectNew(std::uint32_t width, std::uint32_t height, std::uint32_t rateNum, std::uint32_t rateDen,
                            std::uint32_t sampleRate, std::uint64_t seed) const;
    std::int64_t projectLoad(std::span<const std::uint8_t> document) const;
    void projectFree(std::int64_t project) const;
    std::vector<std::uint8_t> save(std::int64_t project) const;
    // The journal bytes and the count they run through.
    std::pair<std::vector<std::uint8_t>, std::uint64_t> journalAppend(std::int64_t project) const;
    json::Json apply(std::int64_t project, const json::Json& commands) const;
    json::Json undo(std::int64_t project) const;
    json::Json redo(std::int64_t project) const;
    json::Json historyDepth(std::int64_t project) const;
    json::Json describe(std::int64_t project, const json::Json& request) const;
    json::Json viewEvents(std::int64_t project) const;
    std::string newId(std::string_view kind) const;
    // Gives the project the host library's media and cache tables.
    void bindHost(std::int64_t project) const;

    // Media: import answers the source id.
    std::string projectImport(std::int64_t project, std::string_view locator, std::string_view label) const;
    json::Json projectProbe(std::int64_t project, std::string_view locator) const;
    json::Json mediaManifest(std::int64_t project) const;
    // A file admitted as a project asset; answers its content hash text.
    std::string assetImport(std::int64_t project, std::string_view locator, std::string_view label) const;

    // Catalogues and the machine's encoders.
    json::Json effectCatalog() const;
    json::Json fontCatalog() const;
    json::Json capabilities() const;

    // Previews.
    std::int64_t previewOpen(std::int64_t project, std::uint64_t sequence, const json::Json& options) const;
    std::int64_t previewOpenSource(std::int64_t project, std::string_view locator, const json::Json& options) const;
    void previewClose(std::int64_t preview) const;
    void previewTransport(std::int64_t preview, const json::Json& command) const;
    TeTime previewPosition(std::int64_t preview) const;
    // The oldest presented picture, copied; the loan goes back on every path, also when the copy fails.
    std::optional<CopiedFrame> previewNextFrame(std::int64_t preview) const;
    // Lends the oldest presented picture to `use` and returns the loan after it, also when `use`
    // throws; false when none waits. The rows are checked against the picture's length first.
    bool previewNextFrameWith(std::int64_t preview, const std::function<void(const TeFrame&)>& use) const;
    json::Json previewDescribe(std::int64_t preview) const;
    // One picture of a sequence; `sizeHint` is the buffer tried first (a second call gets exactly
    // the length the engine asks for); none when the engine answers without a buffer.
    std::optional<CopiedFrame> frameAt(std::int64_t project, std::uint64_t sequence, TeTime at, std::uint64_t sizeHint = 0) const;

    // Scope measurements of one picture (kinds: 1 histogram, 2 waveform, 4 parade, 8 vector
    // scope), as the engine's little-endian blocks.
    std::vector<std::uint8_t> scopes(std::int64_t project, std::uint64_t sequence, TeTime at,
                                     std::uint32_t kinds) const;

    // Render jobs write through the host library's one output file, open from renderStart until
    // jobRelease; a refused file is a resource failure named "sink".
    std::uint64_t renderStart(std::int64_t project, std::string_view path, const json::Json& settings) const;
    JobState jobStatus(std::uint64_t job) const;
    // The oldest unread event, or none when the job has nothing new.
    std::optional<JobEvent> jobEvent(std::uint64_t job) const;
    void jobCancel(std::uint64_t job) const;
    // Forgets the job, then closes the output file (not when the engine refused the release).
    void jobRelease(std::uint64_t job) const;

    // Camera-motion analysis of a source: queued, its state ("ready", "building", "failed",
    // "absent"), and committed to the document as one undoable edit.
    void stabiliseRequest(std::int64_t project, std::string_view source) const;
    std::string stabiliseState(std::int64_t project, std::string_view source) const;
    json::Json stabiliseCommit(std::int64_t project, std::string_view source) const;

    // Host library: a media root, refused (false) by the host for a bad name or folder.
    bool declareRoot(std::string_view name, std::string_view folder) const;

    void freeBytes(TeBytes& bytes) const;
    // Closes the host's output file; its answer is not a failure of anything.
    void closeSink() const;
    void* engineLibrary() const { return engine_; }

private:
    EngineBinding(void* engine) : engine_(engine) {}
    enum class EngineSlot : std::size_t {
#define TALVO_SLOT(name) name,
        TALVO_ENGINE_EXPORTS(TALVO_SLOT) count
    };
    enum class HostSlot : std::size_t { TALVO_HOST_EXPORTS(TALVO_SLOT) count
#undef TALVO_SLOT
    };
    static void* resolve(std::atomic<void*>& slot, void* library, const char* name);
    template <class F>
    F* engineExport(EngineSlot slot, const char* name) const {
        return reinterpret_cast<F*>(resolve(engineSlots_[static_cast<std::size_t>(slot)], engine_, name));
    }
    template <class F>
    F* hostExport(HostSlot slot, const char* name) const {
        return reinterpret_cast<F*>(resolve(hostSlots_[static_cast<std::size_t>(slot)], host_, name));
    }
    friend struct BindingAccess;

    void* engine_ = nullptr;
    void* host_ = nullptr;
    mutable std::atomic<void*> engineSlots_[static_cast<std::size_t>(EngineSlot::count)] = {};
    mutable std::atomic<void*> hostSlots_[static_cast<std::size_t>(HostSlot::count)] = {};
};

// One binding from one folder: held once made, retried on every use until then.
class BindingSlot {
public:
    explicit BindingSlot(std::filesystem::path folder) : folder_(std::move(folder)) {}
    EngineBinding& instance();
    bool available() noexcept;

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
    std::shared_ptr<EngineBinding> held_;
};

}  // namespace talvo::service::engine
