#pragma once
// A media file previewed on its own: a project of one sequence holding one clip that shows the
// whole file, made beside the caller's project and never part of it.
#include <expected>
#include <span>

#include <te_timeline/model.hpp>
#include <te_timeline/source.hpp>

#include "te_engine.h"

namespace te_ffi::alone {

// The host's profile with the stream's frame rate and size (units never frozen) and the host's
// seed. The source's content hash comes from the locator bytes exactly as given, so one file
// spelled two ways is two sources. Failures are noted as INTERNAL "source", "track", "clip" or
// "sequence".
std::expected<te_timeline::model::Project, TeStatus> one_clip(const te_timeline::model::Project& host,
                                                              std::span<const std::uint8_t> locator_bytes,
                                                              te_timeline::source::SourceLocator locator,
                                                              const te_timeline::source::Summary& summary);

}  // namespace te_ffi::alone
