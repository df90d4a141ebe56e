// Committing a finished camera-motion analysis to the document as one undoable edit.

#include <nlohmann/json.hpp>

#include "te_factory/stabilise.hpp"
#include "te_ffi/analysis.hpp"
#include "te_ffi/edit.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/peaks.hpp"
#include "te_ffi/project.hpp"

// Takes the camera-motion steps the tap already holds for a source, wraps them as an analysis
// result and applies that through the project's history. It starts no analysis: without finished
// steps the call is refused and the document stays unchanged. The result is built before the write
// hold, and the reply is handed over after its release.
#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;

TE_EXPORT TeStatus te_project_stabilise_commit(TeProject* project, const uint8_t* source, uint64_t source_len,
                                               TeBytes* out) {
  return error::envelope("te_project_stabilise_commit", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    auto found = peaks::source_of(*project, source, source_len);
    if (!found) return found.error();
    // The source is moved away here, so later its id is read from the job.
    auto job = analysis::job_for(std::move(*found));
    if (!job) return job.error();
    auto tap = peaks::tap_of(*project);
    if (!tap) return tap.error();
    auto steps = (*tap)->shake(*job);
    if (!steps) return error::note_with(TE_STATUS_STATE, 0, 0, "stabilise");

    // Hashing and encoding run before any lock is taken.
    const auto& range = *std::get<te_factory::tap::TapJob::Stabilise>(job->kind()).range;
    te_timeline::analysis::AnalysisResult result;
    result.source = job->source().id;
    result.range = range;
    result.kind = te_timeline::analysis::AnalysisKind::Stabilisation;
    result.params = te_factory::stabilise::params_hash(range);
    result.payload = te_timeline::analysis::Payload(te_factory::stabilise::encode(*steps));
    te_timeline::command::Command command = te_timeline::command::SetAnalysis{std::move(result), std::nullopt};

    auto state = project::Held::write(*project);
    auto applied = state->history.apply(state->project, std::move(command));
    if (!applied) return error::note_timeline(applied.error());
    state->ring.absorb(applied->invalidation.view);
    // Still under the write hold, which ends just before the reply is handed over.
    auto json = edit::compute_json(applied->invalidation);
    project::Held::forget_compiled(*project);
    state.release();
    return edit::hand_over(json, out);
  });
}
