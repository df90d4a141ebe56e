#pragma once
// Results handed over as TeBytes: malloc'd at exactly their length, released with free.

#include <string_view>

#include "te_engine.h"

namespace te_ffi::memory {

// {null, 0} for no bytes; throws std::bad_alloc when the copy cannot be made.
TeBytes bytes_from(std::string_view bytes);

}  // namespace te_ffi::memory
