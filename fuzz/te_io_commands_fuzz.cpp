// Command batches: every command read must write back and read again to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "te_io/command_codec.hpp"
#include "te_io/commands.hpp"

// Traps when a command that was read and can be written does not survive the way back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto commands = te_io::commands::read_commands(bytes);
  if (!commands) {
    return 0;
  }
  for (const auto& c : *commands) {
    auto written = te_io::command_codec::command(c);
    // A command the codec does not write is skipped, not a failure.
    if (!written) {
      continue;
    }
    auto text = written->dump();
    auto again = te_io::command_codec::command_of(te_io::json::At::root(*written));
    // The written JSON must read as an equal command, and its dumped text must parse to equal
    // JSON.
    if (!again || !(*again == c) || nlohmann::json::parse(text) != *written) {
      __builtin_trap();
    }
  }
  return 0;
}
