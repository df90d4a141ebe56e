#pragma once

// Journal records as JSON, one object per applied edit.

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "te_io/error.hpp"
#include "te_timeline/journal.hpp"

namespace te_io::journal_io {

std::expected<nlohmann::json, te_io::error::IoError> encode_record(const te_timeline::journal::JournalRecord& record);

}  // namespace te_io::journal_io
