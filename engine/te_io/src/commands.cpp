/*
 * Turns a buffer holding a JSON array into commands, in array order, by passing each element to
 * command_codec. The size is checked before parsing, and the first failure discards the list.
 */
#include "te_io/commands.hpp"

#include "common.hpp"
#include "te_io/command_codec.hpp"

namespace te_io::commands {

using te_io::error::IoError;

std::expected<std::vector<te_timeline::command::Command>, IoError> read_commands(std::string_view bytes) {
  if (bytes.size() > max_batch_bytes) {
    return std::unexpected(IoError(error::TooLarge{bytes.size(), max_batch_bytes}));
  }
  auto value = TE_TRY(json::parse(bytes));
  json::At root = json::At::root(value);
  if (!value.is_array()) {
    return std::unexpected(root.expected_error(messages::command_array));
  }
  // The limit is the array's own length, so the byte limit above is what bounds the count.
  auto elements = TE_TRY(root.array(value.size()));
  std::vector<te_timeline::command::Command> out;
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto e = elements[i];
    out.push_back(TE_TRY(command_codec::command_of(e)));
  }
  return out;
}

}  // namespace te_io::commands
