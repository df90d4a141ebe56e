/*
 * Adapts a live project session and the engine facade to the two interfaces the timeline is
 * written against. Edits, history and imports are forwarded to the session, which owns the mirror,
 * so the adapter holds no document state of its own. Reads such as sequence() and overview() show
 * the mirror as last polled.
 */
#pragma once
// The timeline link's view of the engine, over the engine facade and a live project session.
#include <memory>

#include "bloc/editor/timeline/engine_link.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/project_session.hpp"

namespace talvo::service::engine {

class SessionEngineProject final : public bloc::editor::timeline::EngineProject {
public:
    // Shares ownership, so the session lives at least as long as this adapter.
    explicit SessionEngineProject(std::shared_ptr<LiveProjectSession> session) : session_(std::move(session)) {}
    void apply(const Json& commands) override { session_->apply(commands); }
    // The mirror does not show these edits until poll() has run, so a caller that reads back
    // straight away must poll first.
    void applyUnread(const Json& commands) override { session_->applyUnread(commands); }
    void poll() override { session_->poll(); }
    // A poll that failed part-way leaves the session stale, and its next poll reads everything.
    void rebuild() override { session_->poll(); }
    std::optional<bloc::editor::timeline::MirrorSequence> sequence(std::string_view id) const override;
    std::int64_t undoDepth() const override { return session_->undoDepth(); }
    std::int64_t redoDepth() const override { return session_->redoDepth(); }
    // A reference into the session, not a snapshot: later updates to the session show through it.
    const Json& overview() const override { return session_->overview(); }
    bool undo() override { return session_->undo(); }
    bool redo() override { return session_->redo(); }
    pyrane::core::Task<std::string> import(std::string label, std::string file, std::string root) override {
        return session_->import(std::move(label), std::move(file), std::move(root));
    }
    pyrane::core::Task<std::optional<Json>> probe(std::string path) override { return session_->probe(std::move(path)); }
    pyrane::core::Task<> close() override { return session_->close(); }
    std::optional<std::string> importAsset(const std::string& path) override;
    std::optional<std::string> assetPathOf(const std::string& hash) const override { return session_->assetPathOf(hash); }
    const std::shared_ptr<LiveProjectSession>& session() const { return session_; }

private:
    std::shared_ptr<LiveProjectSession> session_;
};

class FacadeForTimeline final : public bloc::editor::timeline::EngineFacade {
public:
    // Keeps only a reference, so the engine must outlive this object. Identifiers come from the
    // engine's binding, the rest from the facade itself.
    explicit FacadeForTimeline(Engine& engine) : engine_(engine) {}
    const EngineCatalog& catalogue() const override { return engine_.catalogue(); }
    std::vector<std::pair<std::string, std::string>> places() const override { return engine_.places(); }
    std::optional<std::string> placeFor(std::string_view folder) override { return engine_.placeFor(folder); }
    std::string newId(std::string_view kind) override { return engine_.binding().newId(kind); }

private:
    Engine& engine_;
};

}  // namespace talvo::service::engine
