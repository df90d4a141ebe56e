/*
 * Converts a Command to nlohmann JSON and back, piece by piece. The readers take an At cursor and
 * can fail with an IoError that carries the path of the bad value. The writers for owners, flags
 * and field lists return a plain Value, so of the writers only the one for a whole command can
 * report failure.
 */
#pragma once

// One command as JSON: {"Kind": {fields}}, read and written with the same
// forms as the document.

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "te_io/error.hpp"
#include "te_io/json.hpp"
#include "te_timeline/command.hpp"

namespace te_io::command_codec {

using te_io::error::IoError;
using te_io::json::At;
using te_timeline::command::Command;
using Value = nlohmann::json;

// Typed as std::uint64_t to match what index_of returns and what At::unsigned_within takes as its
// limit, so comparing them needs no conversion.
inline constexpr std::uint64_t max_index = 100000;

std::expected<Command, IoError> command_of(const At& at);
std::expected<Value, IoError> command(const Command& command);

Value fields(std::string_view k1, Value v1);
Value fields(std::string_view k1, Value v1, std::string_view k2, Value v2);
Value fields(std::string_view k1, Value v1, std::string_view k2, Value v2, std::string_view k3, Value v3);
Value tagged(te_timeline::command::CommandKind kind, Value fields);

Value owner(const te_timeline::command::EffectOwner& owner);
std::expected<te_timeline::command::EffectOwner, IoError> owner_of(const At& at);
Value param_owner(const te_timeline::command::ParamOwner& owner);
std::expected<te_timeline::command::ParamOwner, IoError> param_owner_of(const At& at);
Value flags(const te_timeline::command::TrackFlags& flags);
std::expected<te_timeline::command::TrackFlags, IoError> flags_of(const At& at);
std::expected<std::uint64_t, IoError> index_of(const At& at);

}  // namespace te_io::command_codec
