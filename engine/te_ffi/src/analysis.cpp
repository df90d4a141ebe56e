/*
 * Turns a source into a stabilisation job, or notes TE_STATUS_UNSUPPORTED against "source.video".
 */
#include "te_ffi/analysis.hpp"

#include "te_factory/stabilise.hpp"
#include "te_ffi/error.hpp"

namespace te_ffi::analysis {

std::expected<te_factory::tap::TapJob, TeStatus> job_for(te_timeline::source::Source source) {
  // The range must be read before source is moved.
  auto range = te_factory::stabilise::whole(source);
  if (!range) return std::unexpected(error::note_with(TE_STATUS_UNSUPPORTED, 0, 0, "source.video"));
  return te_factory::tap::TapJob::stabilise(std::move(source), *range);
}

}  // namespace te_ffi::analysis
