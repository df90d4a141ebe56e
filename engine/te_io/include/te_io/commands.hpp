#pragma once

// Command batches: one JSON array of commands, read whole or not at all.

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "te_io/error.hpp"
#include "te_timeline/command.hpp"

namespace te_io::commands {

inline constexpr std::size_t max_batch_bytes = 4194304;

std::expected<std::vector<te_timeline::command::Command>, te_io::error::IoError> read_commands(std::string_view bytes);

}  // namespace te_io::commands
