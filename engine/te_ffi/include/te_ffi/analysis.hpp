#pragma once
// The analysis jobs the exports build.

#include <expected>

#include "te_engine.h"
#include "te_factory/tap.hpp"
#include "te_timeline/source.hpp"

namespace te_ffi::analysis {

// The camera-motion job over the whole source; records UNSUPPORTED "source.video" for a
// source without pictures.
std::expected<te_factory::tap::TapJob, TeStatus> job_for(te_timeline::source::Source source);

}  // namespace te_ffi::analysis
