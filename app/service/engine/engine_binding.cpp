/*
 * Calls the engine and host libraries through symbols looked up by name, and turns their C results
 * into C++ values. In a typical call the arguments are lent as pointer and length, the status goes
 * through check, which throws unless it is OK, and the returned bytes are copied out and decoded.
 * Projects and previews travel as 64-bit handles that hold the engine's own pointers, so the
 * caller has to give each one back. A render also opens the host's sink, which is closed when the
 * start fails or when the job is released.
 */
#include "service/engine/engine_binding.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace talvo::service::engine {

namespace {

// For "te_engine" in /opt/app/lib this tries /opt/app/lib/libte_engine.so. With an empty folder,
// or no such file, the bare libte_engine.so goes to the loader's own search.
void* openLibrary(const std::filesystem::path& folder, std::string_view name) {
    const std::string file = "lib" + std::string(name) + ".so";
    const auto own = folder / file;
    std::error_code error;
    // The program's own copy by absolute path, so a library of the same name earlier on the
    // search path is never taken in its place; the plain name only where that file is absent.
    const bool present = !folder.empty() && std::filesystem::exists(own, error);
    // RTLD_NOW makes a library with unresolved symbols fail here instead of in the middle of a
    // later call. RTLD_LOCAL keeps its symbols from satisfying references in libraries loaded
    // afterwards.
    void* handle = dlopen(present ? own.c_str() : file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        throw LibraryError(why ? why : "cannot open " + file);
    }
    return handle;
}

// A handle is the pointer's bits in a signed integer: handleOf and pointerOf undo each other, and
// null is 0. The handle does not carry its type, so passing a preview where a project is expected
// is cast without complaint.
template <class T>
T* pointerOf(std::int64_t handle) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(handle));
}
template <class T>
std::int64_t handleOf(T* pointer) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Length of the well-formed UTF-8 sequence at `s`, or 0.
std::size_t sequenceAt(const std::uint8_t* s, std::size_t left) {
    // Read before left is looked at, so callers must have at least one byte.
    const std::uint8_t c = s[0];
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // These bound the second byte only, and some lead bytes narrow them. E0 and F0 raise lo to
    // rule out overlong forms, ED lowers hi to rule out surrogates, and F4 lowers hi to stop at
    // U+10FFFF. For example E0 80 80 fails because 0x80 is below 0xA0.
    std::uint32_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // A sequence cut off by the end counts as malformed; this also keeps the reads below within
    // the range.
    if (left < n) return 0;
    if (s[1] < lo || s[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return n;
}

}  // namespace

// One name serves three purposes: decltype takes the signature from the header, the enumerator
// picks the slot, and the string is the symbol to look up. A new export therefore needs a slot of
// the same name.
#define TE(name) engineExport<decltype(::name)>(EngineSlot::name, #name)
// The source-analysis exports are not in the engine's header yet; these are their signatures.
using SourceRequest = TeStatus(TeProject*, const std::uint8_t*, std::uint64_t);
using SourceShape = TeStatus(TeProject*, const std::uint8_t*, std::uint64_t, TeBytes*);
// With no declaration for decltype to read, the signature comes from the alias. The compiler
// cannot compare it with the engine, so the alias has to follow the export exactly.
#define TE_AS(name, type) engineExport<type>(EngineSlot::name, #name)
#define HOST(name) hostExport<decltype(::name)>(HostSlot::name, #name)

// Taken from the running program's own link, so the working directory does not matter:
// /opt/app/talvo gives /opt/app/lib. On failure the empty path sends openLibrary to the loader's
// search.
std::filesystem::path EngineBinding::programLibraryFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path() / "lib";
}

std::shared_ptr<EngineBinding> EngineBinding::open(const std::filesystem::path& folder) {
    std::shared_ptr<EngineBinding> binding(new EngineBinding(openLibrary(folder, "te_engine")));
    // Asked before the host library is opened. An engine below kMinimumAbi is refused as
    // unsupported, with its own version as the failure's value.
    const std::uint32_t version = binding->TE(te_abi_version)();
    if (version < kMinimumAbi)
        throw EngineFailure(EngineStatus::unsupported, 0, version, "abi", "te_abi_version");
    binding->host_ = openLibrary(folder, "talvo_host");
    return binding;
}

namespace {
// The folder is worked out once, on the first call; C++ makes the initialisation of a local static
// thread-safe.
BindingSlot& programSlot() {
    // Never destroyed: the libraries stay loaded for the life of the process.
    static auto* slot = new BindingSlot(EngineBinding::programLibraryFolder());
    return *slot;
}
}  // namespace

EngineBinding& EngineBinding::instance() { return programSlot().instance(); }
bool EngineBinding::available() { return programSlot().available(); }

// The lock is held while the libraries open, so callers arriving together wait and then share one
// binding. If opening throws, held_ stays empty and the next call tries again.
EngineBinding& BindingSlot::instance() {
    std::lock_guard guard(mutex_);
    if (!held_) held_ = EngineBinding::open(folder_);
    return *held_;
}

// More than a query: the first call opens the libraries. A failure is not remembered, so a later
// call may answer true after an earlier false.
bool BindingSlot::available() noexcept {
    try {
        instance();
        return true;
    } catch (...) {
        return false;
    }
}

// Two threads may both find the slot empty and look the symbol up; they store the same address, so
// the order does not matter. That holds only while a slot is used for one library and one name. A
// failed lookup is not stored and is repeated on the next call.
void* EngineBinding::resolve(std::atomic<void*>& slot, void* library, const char* name) {
    if (void* known = slot.load(std::memory_order_acquire)) return known;
    // Drops any older message, so that the text read below belongs to this lookup.
    dlerror();
    // With a null library nothing is looked up and dlerror has no text, so the message falls back
    // to the symbol's name.
    void* address = library ? dlsym(library, name) : nullptr;
    if (!address) {
        const char* why = dlerror();
        throw LibraryError(why ? why : std::string("undefined symbol: ") + name);
    }
    // Pairs with the acquire load at the top.
    slot.store(address, std::memory_order_release);
    return address;
}

void EngineBinding::check(TeStatus status, const char* call) const {
    if (status == TE_STATUS_OK) return;
    // The failed call's own status decides, also when the last error holds another; it is mapped
    // first so a number outside the engine's set is an argument error, not a failure.
    const auto engineStatus = engineStatusOf(teStatusFromValue(status));
    // Zeroed first, so if te_last_error fills nothing in, the failure carries a detail and value
    // of 0 and an empty message.
    TeError error{};
    (void)TE(te_last_error)(&error);
    // span copies the message, so the exception does not depend on memory the engine may reuse.
    throw EngineFailure(engineStatus, error.detail, static_cast<std::int64_t>(error.value), span(error.message), call);
}

// Copies engine text leniently: a malformed byte is replaced instead of failing the call, which
// matters because this runs while another failure is being reported. The bytes 41 FF 42 become A,
// a replacement character and B.
std::string EngineBinding::span(const TeSpan& span) {
    if (!span.data || span.len == 0) return {};
    std::string out;
    out.reserve(span.len);
    const std::uint8_t* s = span.data;
    std::size_t left = span.len;
    while (left > 0) {
        const std::size_t n = sequenceAt(s, left);
        // Only one byte is skipped, and reading resumes at the next. A cut-off E2 82 at the end
        // therefore gives two replacement characters.
        if (n == 0) {
            // U+FFFD in UTF-8. It takes three bytes for one, so out can outgrow the reserved
            // length.
            out += "\xEF\xBF\xBD";
            ++s;
            --left;
            continue;
        }
        out.append(reinterpret_cast<const char*>(s), n);
        s += n;
        left -= n;
    }
    return out;
}

void EngineBinding::freeBytes(TeBytes& bytes) const {
    try {
        (void)TE(te_bytes_free)(&bytes);
    } catch (const LibraryError&) {
        // An engine without te_bytes_free cannot take its bytes back; nothing else to do.
    }
    // Cleared on both paths, so a repeated call does not hand the engine the same pointer twice.
    bytes = TeBytes{};
}

// No bytes means no value, which differs from the JSON text null: that parses to a value. Parse
// errors become a FormatError that names the export.
std::optional<json::Json> EngineBinding::decode(const std::vector<std::uint8_t>& bytes, const char* call) {
    if (bytes.empty()) return std::nullopt;
    try {
        return json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& e) {
        throw FormatError(std::string(call) + ": " + e.what());
    }
}

// An empty answer counts as an empty object, but a JSON null is a value of the wrong shape and
// fails.
json::Json EngineBinding::objectOf(std::optional<json::Json> value, const char* call) {
    if (!value) return json::Json::object();
    // Well-formed JSON of the wrong shape is a type error, like any other mistyped answer.
    if (!value->is_object()) json::fail(json::kRoot, std::string("expected an object from ") + call);
    return std::move(*value);
}

namespace {
// The strict counterpart of span: the text goes back to callers as ids, where a replaced byte
// would name something else, so malformed UTF-8 is a FormatError. Empty bytes give an empty
// string.
std::string textOf(const std::vector<std::uint8_t>& bytes, const char* call) {
    std::string out(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t n = sequenceAt(reinterpret_cast<const std::uint8_t*>(out.data()) + i, out.size() - i);
        if (n == 0) throw FormatError(std::string(call) + ": text is not UTF-8");
        i += n;
    }
    return out;
}
std::string encode(const json::Json& value) { return value.dump(); }
}  // namespace

// The caller owns the project and gives it back through projectFree. A failed call throws in
// check, before a handle is made.
std::int64_t EngineBinding::projectNew(std::uint32_t width, std::uint32_t height, std::uint32_t rateNum,
                                       std::uint32_t rateDen, std::uint32_t sampleRate, std::uint64_t seed) const {
    TeProject* out = nullptr;
    check(TE(te_project_new)(width, height, rateNum, rateDen, sampleRate, seed, &out), "te_project_new");
    return handleOf(out);
}

std::int64_t EngineBinding::projectLoad(std::span<const std::uint8_t> document) const {
    TeProject* out = nullptr;
    withBytes(document, [&](const std::uint8_t* p, std::uint64_t n) {
        check(TE(te_project_load)(p, n, &out), "te_project_load");
    });
    return handleOf(out);
}

// The handle is the engine's pointer and is not tracked here, so it must not be used again
// afterwards.
void EngineBinding::projectFree(std::int64_t project) const {
    check(TE(te_project_free)(pointerOf<TeProject>(project)), "te_project_free");
}

std::vector<std::uint8_t> EngineBinding::save(std::int64_t project) const {
    return bytes([&](TeBytes* out) { return TE(te_project_save)(pointerOf<TeProject>(project), out); },
                 "te_project_save");
}

std::pair<std::vector<std::uint8_t>, std::uint64_t> EngineBinding::journalAppend(std::int64_t project) const {
    std::uint64_t through = 0;
    // The engine writes through during this call, so it is read only after the call has returned.
    auto data = bytes(
        [&](TeBytes* out) { return TE(te_project_journal_append)(pointerOf<TeProject>(project), out, &through); },
        "te_project_journal_append");
    return {std::move(data), through};
}

json::Json EngineBinding::apply(std::int64_t project, const json::Json& commands) const {
    // The encoded text is a temporary that lasts until withText returns, so p and n must not be
    // kept beyond the lambda.
    return withText(encode(commands), [&](const std::uint8_t* p, std::uint64_t n) {
        return step([&](TeBytes* out) { return TE(te_project_apply)(pointerOf<TeProject>(project), p, n, out); },
                    "te_project_apply");
    });
}

json::Json EngineBinding::undo(std::int64_t project) const {
    return step([&](TeBytes* out) { return TE(te_project_undo)(pointerOf<TeProject>(project), out); },
                "te_project_undo");
}

json::Json EngineBinding::redo(std::int64_t project) const {
    return step([&](TeBytes* out) { return TE(te_project_redo)(pointerOf<TeProject>(project), out); },
                "te_project_redo");
}

json::Json EngineBinding::historyDepth(std::int64_t project) const {
    return step([&](TeBytes* out) { return TE(te_project_history_depth)(pointerOf<TeProject>(project), out); },
                "te_project_history_depth");
}

json::Json EngineBinding::describe(std::int64_t project, const json::Json& request) const {
    return withText(encode(request), [&](const std::uint8_t* p, std::uint64_t n) {
        return step([&](TeBytes* out) { return TE(te_project_describe)(pointerOf<TeProject>(project), p, n, out); },
                    "te_project_describe");
    });
}

json::Json EngineBinding::viewEvents(std::int64_t project) const {
    return step([&](TeBytes* out) { return TE(te_project_view_events)(pointerOf<TeProject>(project), out); },
                "te_project_view_events");
}

std::string EngineBinding::newId(std::string_view kind) const {
    return withText(kind, [&](const std::uint8_t* p, std::uint64_t n) {
        return textOf(bytes([&](TeBytes* out) { return TE(te_id_new)(p, n, out); }, "te_id_new"), "te_id_new");
    });
}

// The host fills each table and the engine then receives it, media before cache. If the cache step
// throws, the media table has already been set and is not taken back.
void EngineBinding::bindHost(std::int64_t project) const {
    TeMediaHost media{};
    HOST(talvo_host_media_table)(&media);
    check(TE(te_project_set_media)(pointerOf<TeProject>(project), &media), "te_project_set_media");
    TeCacheHost cache{};
    HOST(talvo_host_cache_table)(&cache);
    check(TE(te_project_set_cache)(pointerOf<TeProject>(project), &cache), "te_project_set_cache");
}

std::string EngineBinding::projectImport(std::int64_t project, std::string_view locator,
                                         std::string_view label) const {
    // Nested so that both texts are still in place when the import runs.
    return withText(locator, [&](const std::uint8_t* lp, std::uint64_t ln) {
        return withText(label, [&](const std::uint8_t* bp, std::uint64_t bn) {
            return textOf(bytes(
                              [&](TeBytes* out) {
                                  return TE(te_project_import)(pointerOf<TeProject>(project), lp, ln, bp, bn, out);
                              },
                              "te_project_import"),
                          "te_project_import");
        });
    });
}

std::string EngineBinding::assetImport(std::int64_t project, std::string_view locator, std::string_view label) const {
    return withText(locator, [&](const std::uint8_t* lp, std::uint64_t ln) {
        return withText(label, [&](const std::uint8_t* bp, std::uint64_t bn) {
            return textOf(bytes(
                              [&](TeBytes* out) {
                                  return TE(te_project_import_asset)(pointerOf<TeProject>(project), lp, ln, bp, bn,
                                                                     out);
                              },
                              "te_project_import_asset"),
                          "te_project_import_asset");
        });
    });
}

json::Json EngineBinding::projectProbe(std::int64_t project, std::string_view locator) const {
    return withText(locator, [&](const std::uint8_t* p, std::uint64_t n) {
        return step([&](TeBytes* out) { return TE(te_project_probe)(pointerOf<TeProject>(project), p, n, out); },
                    "te_project_probe");
    });
}

json::Json EngineBinding::mediaManifest(std::int64_t project) const {
    return step([&](TeBytes* out) { return TE(te_project_media_manifest)(pointerOf<TeProject>(project), out); },
                "te_project_media_manifest");
}

json::Json EngineBinding::effectCatalog() const {
    return step([&](TeBytes* out) { return TE(te_effect_catalog)(out); }, "te_effect_catalog");
}

json::Json EngineBinding::fontCatalog() const {
    return step([&](TeBytes* out) { return TE(te_font_catalog)(out); }, "te_font_catalog");
}

json::Json EngineBinding::capabilities() const {
    TeEngine* engine = nullptr;
    check(TE(te_engine_create)(&engine), "te_engine_create");
    // Gives the engine back whether step returns or throws. It is declared after the check, so a
    // failed create leaves nothing to destroy, and the answer is complete before the destructor
    // runs.
    struct Destroy {
        const EngineBinding& self;
        TeEngine* engine;
        ~Destroy() { (void)self.TE(te_engine_destroy)(engine); }
    } destroy{*this, engine};
    return step([&](TeBytes* out) { return TE(te_engine_capabilities)(engine, out); }, "te_engine_capabilities");
}

// The returned preview belongs to the caller, who ends it with previewClose.
std::int64_t EngineBinding::previewOpen(std::int64_t project, std::uint64_t sequence, const json::Json& options) const {
    TePreview* out = nullptr;
    withText(encode(options), [&](const std::uint8_t* p, std::uint64_t n) {
        check(TE(te_preview_open)(pointerOf<TeProject>(project), sequence, p, n, &out), "te_preview_open");
    });
    return handleOf(out);
}

std::int64_t EngineBinding::previewOpenSource(std::int64_t project, std::string_view locator,
                                              const json::Json& options) const {
    TePreview* out = nullptr;
    withText(locator, [&](const std::uint8_t* lp, std::uint64_t ln) {
        withText(encode(options), [&](const std::uint8_t* p, std::uint64_t n) {
            check(TE(te_preview_open_source)(pointerOf<TeProject>(project), lp, ln, p, n, &out),
                  "te_preview_open_source");
        });
    });
    return handleOf(out);
}

void EngineBinding::previewClose(std::int64_t preview) const {
    check(TE(te_preview_close)(pointerOf<TePreview>(preview)), "te_preview_close");
}

void EngineBinding::previewTransport(std::int64_t preview, const json::Json& command) const {
    withText(encode(command), [&](const std::uint8_t* p, std::uint64_t n) {
        check(TE(te_preview_transport)(pointerOf<TePreview>(preview), p, n), "te_preview_transport");
    });
}

TeTime EngineBinding::previewPosition(std::int64_t preview) const {
    TeTime out{};
    check(TE(te_preview_position)(pointerOf<TePreview>(preview), &out), "te_preview_position");
    return out;
}

// Lends the next picture to use without copying it. The frame's data may be read only inside use,
// because the loan ends when this method returns. With no picture to show, use is not called and
// the answer is false.
bool EngineBinding::previewNextFrameWith(std::int64_t preview, const std::function<void(const TeFrame&)>& use) const {
    TePresented presented{};
    check(TE(te_preview_next_frame)(pointerOf<TePreview>(preview), &presented), "te_preview_next_frame");
    // Nothing presented: no loan to give back.
    if (!presented.frame.data || presented.frame.length == 0) return false;
    // The loan goes back however the use ends.
    struct Loan {
        const EngineBinding& self;
        std::int64_t preview;
        std::uint64_t token;
        ~Loan() {
            // A destructor must not let an exception out, least of all while one from use is
            // passing through. A missing export is swallowed and the release status is ignored.
            try {
                (void)self.TE(te_preview_release_frame)(pointerOf<TePreview>(preview), token);
            } catch (const LibraryError&) {
            }
        }
    } loan{*this, preview, presented.token};
    const TeFrame& f = presented.frame;
    // Four bytes a pixel, and rows may be padded: at 1920 by 1080 the stride must be at least
    // 7680, and with that stride the length at least 8294400. The loan already exists here, so a
    // refused frame still goes back.
    if (!f.data || f.length < f.stride * f.height || f.stride < std::uint64_t{f.width} * 4)
        throw FormatError("te_preview_next_frame: the picture is shorter than its rows");
    use(f);
    return true;
}

std::optional<CopiedFrame> EngineBinding::previewNextFrame(std::int64_t preview) const {
    std::optional<CopiedFrame> copy;
    // When there is no picture the lambda does not run, and copy stays empty as the answer.
    previewNextFrameWith(preview, [&](const TeFrame& f) {
        copy = CopiedFrame{f.width, f.height, f.stride, f.time, {}};
        // Whole rows are copied, padding included, so the stride stored with them still applies.
        copy->pixels.assign(f.data, f.data + f.stride * f.height);
    });
    return copy;
}

json::Json EngineBinding::previewDescribe(std::int64_t preview) const {
    return step([&](TeBytes* out) { return TE(te_preview_describe)(pointerOf<TePreview>(preview), out); },
                "te_preview_describe");
}

std::optional<CopiedFrame> EngineBinding::frameAt(std::int64_t project, std::uint64_t sequence, TeTime at,
                                                  std::uint64_t sizeHint) const {
    // The hint only saves a call. With 0 the engine gets a null buffer; if it answers resource
    // with the value 8294400, the second attempt offers exactly that many bytes.
    std::vector<std::uint8_t> pixels(sizeHint);
    for (int attempt = 0;; ++attempt) {
        TeFrame out{};
        try {
            check(TE(te_frame_copy)(pointerOf<TeProject>(project), sequence, at, pixels.empty() ? nullptr : pixels.data(),
                                    pixels.size(), &out),
                  "te_frame_copy");
        } catch (const EngineFailure& failure) {
            // Too small a buffer names the length it needs; one more call with exactly that.
            const auto needed = static_cast<std::uint64_t>(failure.value());
            // Retried once at most, and only when the engine asks for more than it was offered;
            // repeating the call with the same size would bring the same failure.
            if (attempt > 0 || failure.status() != EngineStatus::resource || needed <= pixels.size()) throw;
            pixels.assign(needed, 0);
            continue;
        }
        // An engine that copies into no buffer has no picture to give.
        if (pixels.empty()) return std::nullopt;
        // Cuts off the unused end when the hint was larger than the picture. The minimum keeps
        // resize from growing the buffer with zeros the engine never wrote.
        pixels.resize(std::min<std::uint64_t>(pixels.size(), out.stride * out.height));
        return CopiedFrame{out.width, out.height, out.stride, out.time, std::move(pixels)};
    }
}

std::vector<std::uint8_t> EngineBinding::scopes(std::int64_t project, std::uint64_t sequence, TeTime at,
                                                std::uint32_t kinds) const {
    return bytes([&](TeBytes* out) { return TE(te_scopes)(pointerOf<TeProject>(project), sequence, at, kinds, out); },
                 "te_scopes");
}

// The sink is opened first because the engine receives its table when the job starts. On success
// the file stays open for the job, and the caller must pass the ticket to jobRelease to have it
// closed.
std::uint64_t EngineBinding::renderStart(std::int64_t project, std::string_view path, const json::Json& settings) const {
    // withCStrings takes two texts and only the path is needed, so the second is empty.
    const bool opened = withCStrings(path, "", [&](const char* file, const char*) {
        return HOST(talvo_host_sink_open)(file) != 0;
    });
    // The host answers only yes or no, so the failure has no detail or value to carry.
    if (!opened) throw EngineFailure(EngineStatus::resource, 0, 0, "sink", "talvo_host_sink_open");
    try {
        TeMediaSink sink{};
        HOST(talvo_host_sink_table)(&sink);
        std::uint64_t ticket = 0;
        withText(encode(settings), [&](const std::uint8_t* p, std::uint64_t n) {
            check(TE(te_render_start)(pointerOf<TeProject>(project), p, n, &sink, &ticket), "te_render_start");
        });
        return ticket;
    } catch (...) {
        // No job owns the file: it is closed before the failure goes on.
        closeSink();
        throw;
    }
}

JobState EngineBinding::jobStatus(std::uint64_t job) const {
    TeJobStatus out{};
    check(TE(te_job_status)(job, &out), "te_job_status");
    return JobState{out.running != 0, out.succeeded != 0, out.frames_done, out.frames_total};
}

std::optional<JobEvent> EngineBinding::jobEvent(std::uint64_t job) const {
    TeEvent out{};
    check(TE(te_job_next_event)(job, &out), "te_job_next_event");
    const TeEventKindMirror kind = teEventKindFromValue(out.kind);
    // No event is an ordinary answer, not a failure.
    if (kind == TeEventKindMirror::none) return std::nullopt;
    // Indexed by the enum's value, so the order must follow the numbering of TeEventKindMirror,
    // and a kind added there needs a name here.
    static constexpr const char* kinds[] = {"", "started", "progress", "finished", "failed", "cancelled"};
    // The message is the engine's only until the next call for this job: copied now.
    return JobEvent{kinds[static_cast<std::size_t>(kind)], engineStatusOf(teStatusFromValue(out.status)), out.detail,
                    out.value, span(out.message)};
}

// Leaves the sink open; a cancelled job still needs jobRelease.
void EngineBinding::jobCancel(std::uint64_t job) const { check(TE(te_job_cancel)(job), "te_job_cancel"); }

// The sink is closed only after the engine has let go of the job. If the release fails, check
// throws and the sink stays as it is.
void EngineBinding::jobRelease(std::uint64_t job) const {
    check(TE(te_job_release)(job), "te_job_release");
    closeSink();
}

// Called from renderStart's catch block, where a missing export must not replace the failure being
// passed on. The close takes neither path nor ticket, so nothing here ties it to a particular job.
void EngineBinding::closeSink() const {
    try {
        (void)HOST(talvo_host_sink_close)();
    } catch (const LibraryError&) {
        // A host without the close has no file open either.
    }
}

void EngineBinding::stabiliseRequest(std::int64_t project, std::string_view source) const {
    withText(source, [&](const std::uint8_t* p, std::uint64_t n) {
        check(TE_AS(te_source_stabilise_request, SourceRequest)(pointerOf<TeProject>(project), p, n),
              "te_source_stabilise_request");
    });
}

std::string EngineBinding::stabiliseState(std::int64_t project, std::string_view source) const {
    const json::Json shape = withText(source, [&](const std::uint8_t* p, std::uint64_t n) {
        return step(
            [&](TeBytes* out) {
                return TE_AS(te_source_stabilise_shape, SourceShape)(pointerOf<TeProject>(project), p, n, out);
            },
            "te_source_stabilise_shape");
    });
    // An answer without a "state" reads as "absent".
    return json::optText(shape, "state", json::kRoot, "absent");
}

json::Json EngineBinding::stabiliseCommit(std::int64_t project, std::string_view source) const {
    return withText(source, [&](const std::uint8_t* p, std::uint64_t n) {
        return step(
            [&](TeBytes* out) {
                return TE(te_project_stabilise_commit)(pointerOf<TeProject>(project), p, n, out);
            },
            "te_project_stabilise_commit");
    });
}

// Only an answer of 1 counts as declared. A refusal is returned as false, while a missing export
// still throws.
bool EngineBinding::declareRoot(std::string_view name, std::string_view folder) const {
    return withCStrings(name, folder,
                        [&](const char* n, const char* f) { return HOST(talvo_host_declare_root)(n, f) == 1; });
}

}  // namespace talvo::service::engine
