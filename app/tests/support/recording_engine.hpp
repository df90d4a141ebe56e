#pragma once
// A stand-in engine project for the timeline link: it records every command list it is given as
// JSON, keeps a small document of one sequence that the commands it knows change (all-or-nothing,
// with its own undo history), and can be told to refuse an application, to fail a poll, to hand
// out view events or to fail an import.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bloc/editor/timeline/engine_link.hpp"

namespace talvo::testing {

using json::Json;

// The media paths given to a timeline on the recording engine are made up: to it, every file is there.
inline bool fakeMediaThere(const std::string&) { return true; }
using service::engine::EngineFailure;

class RecordingEngine : public bloc::editor::timeline::EngineProject, public bloc::editor::timeline::EngineFacade {
public:
    RecordingEngine();

    // --- EngineProject ---
    void apply(const Json& commands) override;
    void poll() override;
    void rebuild() override { ++rebuilds; }
    std::optional<bloc::editor::timeline::MirrorSequence> sequence(std::string_view id) const override;
    std::int64_t undoDepth() const override { return static_cast<std::int64_t>(undo_.size()); }
    std::int64_t redoDepth() const override { return static_cast<std::int64_t>(redo_.size()); }
    const Json& overview() const override;
    bool undo() override;
    bool redo() override;
    pyrane::core::Task<std::string> import(std::string label, std::string file, std::string root) override;
    pyrane::core::Task<std::optional<Json>> probe(std::string path) override;
    pyrane::core::Task<> close() override;
    std::optional<std::string> importAsset(const std::string& path) override;
    std::optional<std::string> assetPathOf(const std::string& hash) const override;

    // --- EngineFacade ---
    const service::engine::EngineCatalog& catalogue() const override { return catalogue_; }
    std::vector<std::pair<std::string, std::string>> places() const override { return places_; }
    std::optional<std::string> placeFor(std::string_view folder) override;
    std::string newId(std::string_view kind) override;

    // --- What the tests see and steer ---
    std::vector<Json> applications;  // every list given to `apply`, refused ones included
    std::vector<std::string> imports;  // "root/file" of each import asked for
    // The next application with this number (counted from 0 over all applications) is refused.
    std::optional<std::size_t> refuseAt;
    EngineFailure refusal{service::engine::EngineStatus::document, 3, 0, "refused by the test", "te_project_apply"};
    std::set<std::string> failingImports;  // file names whose import fails
    // A command (one inside a Batch too) that this answers true for is refused, as a value the
    // real engine cannot take is.
    std::function<bool(const Json& command)> refuses;
    int failingPolls = 0;                  // the next polls that fail
    // Run once, after the next application has changed the document, as its answer is read; may throw.
    std::function<void()> readAfterApply;
    std::optional<Json> viewEvents;        // handed out by the next poll
    // With a loop, imports wait until the test answers them with `releaseImport`.
    pyrane::core::EventLoop* holdImportsOn = nullptr;
    std::vector<std::pair<std::string, pyrane::core::Completer<std::string>>> heldImports;  // file name, answer
    // Answers the held import of that file name (the source is made then).
    void releaseImport(const std::string& file);
    int rebuilds = 0;
    int polls = 0;
    bool closed = false;
    // The sequence as the engine would describe it; tests may replace it to script a describe.
    Json document;
    Json generators = Json::array();
    Json sources = Json::array();
    std::string sequenceId = "seq_0";

    void setCatalogue(service::engine::EngineCatalog c) { catalogue_ = std::move(c); }
    // Each application's commands, one line each, unwrapped from their Batch.
    std::vector<Json> commandsOf(std::size_t application) const;
    // The kinds of the commands of one application, in order.
    std::vector<std::string> kindsOf(std::size_t application) const;

private:
    void run(const Json& command, Json& doc, Json& gens, const Json& before, int depth);
    struct Snapshot {
        Json document, generators;
    };
    std::vector<Snapshot> undo_, redo_;
    mutable Json overview_;
    service::engine::EngineCatalog catalogue_;
    std::vector<std::pair<std::string, std::string>> places_;
    std::map<std::string, int> counters_;
    std::map<std::string, std::string> assetPaths_;  // content hash to the path first imported
};

}  // namespace talvo::testing
