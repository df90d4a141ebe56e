// The subtitle readers on one input each, first byte choosing the format; what reads is turned
// back into stream text and asked for its active cues.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "te_text/subtitles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace te_text::subtitles;
  if (size == 0) return 0;
  const auto format = static_cast<Format>(data[0] % 3);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = parse(bytes, format);
  if (!parsed) {
    (void)parsed.error().message();
    return 0;
  }
  std::size_t shown = 0;
  for (const auto& cue : parsed->cues()) {
    (void)decorated(cue);
    (void)cue.body(Format::Ass);
    shown += parsed->active(cue.start).size();
  }
  (void)markup(bytes);
  (void)ass_colour(bytes.substr(0, 16));
  return shown > 1u << 30 ? 1 : 0;
}
