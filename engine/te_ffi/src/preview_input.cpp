/*
 * Turns the JSON given to the preview calls into typed options and commands, and works out the
 * reduced picture size. It keeps no state and reports bad input as an empty optional. Options are
 * read leniently, with unusable members falling back to defaults, while a command that cannot be
 * understood is refused whole.
 */
#include "te_ffi/preview_input.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace te_ffi::preview_input {

namespace {

using nlohmann::json;
using te_time::rational::Rational;
namespace cmd = te_audio_out::transport::command;

std::optional<json> parse(std::span<const std::uint8_t> bytes) {
  json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A whole number in the signed 64-bit range; floats, and unsigned values above it, are not.
std::optional<std::int64_t> integer(const json& v) {
  // Must be tested first: the JSON library also counts unsigned values as integers, and reading a
  // large one as signed would wrap it.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_integer(const json& v) {
  // The parser stores whole numbers without a minus sign as unsigned, so 5 passes while -1 and 5.0
  // do not.
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

// {"num", "den"} reduced; nothing for a missing member or a zero denominator.
std::optional<Rational> ratio(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto n = v.find("num"), d = v.find("den");
  if (n == v.end() || d == v.end()) return std::nullopt;
  const auto num = integer(*n), den = integer(*d);
  if (!num || !den) return std::nullopt;
  const auto r = Rational::make(*num, *den);
  if (!r) return std::nullopt;
  return *r;
}

// The one command of an object: its first member in byte order.
std::optional<std::pair<std::string, json>> first_member(std::span<const std::uint8_t> bytes) {
  auto value = parse(bytes);
  if (!value || !value->is_object() || value->empty()) return std::nullopt;
  // The library's objects are sorted by key, so {"seek": ..., "play": ...} yields play and the
  // rest is ignored.
  const auto it = value->begin();
  return std::pair<std::string, json>{it.key(), it.value()};
}

}  // namespace

// Empty input and valid JSON that is not an object both give the defaults; only malformed JSON is
// refused.
std::optional<Options> read_options(std::span<const std::uint8_t> bytes) {
  Options out;
  if (bytes.empty()) return out;
  auto value = parse(bytes);
  if (!value) return std::nullopt;
  if (!value->is_object()) return out;
  if (const auto it = value->find("max_side"); it != value->end()) {
    // A side too large for 32 bits becomes 0, which preview_size takes as no limit, so 4294967296
    // means full size.
    if (const auto side = unsigned_integer(*it))
      out.max_side = *side > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(*side);
  }
  if (const auto it = value->find("late_by"); it != value->end()) {
    if (const auto r = ratio(*it)) out.policy.late_by = *r;
  }
  if (const auto it = value->find("early_by"); it != value->end()) {
    if (const auto r = ratio(*it)) out.policy.early_by = *r;
  }
  if (const auto it = value->find("depth"); it != value->end()) {
    // Clamped while still 64 bits wide, so a huge value ends at max_depth instead of wrapping; 0
    // becomes 1.
    if (const auto d = unsigned_integer(*it)) out.depth = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*d, 1, max_depth));
  }
  return out;
}

std::optional<te_audio_out::transport::TransportCommand> read_transport(std::span<const std::uint8_t> bytes) {
  const auto member = first_member(bytes);
  if (!member) return std::nullopt;
  const auto& [key, value] = *member;
  // A missing or unusable rate means normal speed, so {"play": null} works, whereas seek and
  // shuttle need a valid value.
  if (key == "play") return cmd::Play{ratio(value).value_or(Rational::constant(1, 1))};
  if (key == "pause") return cmd::Pause{};
  if (key == "stop") return cmd::Stop{};
  if (key == "seek") {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find("sample");
    if (it == value.end()) return std::nullopt;
    const auto sample = integer(*it);
    if (!sample) return std::nullopt;
    return cmd::Seek{*sample};
  }
  if (key == "shuttle") {
    const auto rate = ratio(value);
    if (!rate) return std::nullopt;
    return cmd::Shuttle{*rate};
  }
  return std::nullopt;
}

// These spellings are both accepted by read_audio_control and sent back in audio events.
std::string_view name(AudioCommand command) {
  switch (command) {
    case AudioCommand::Stop: return "stop";
    case AudioCommand::Resume: return "resume";
    case AudioCommand::RateChanged: return "rate_changed";
    case AudioCommand::DeviceChanged: return "device_changed";
  }
  return "";
}

std::optional<AudioCommand> read_audio_control(std::span<const std::uint8_t> bytes) {
  const auto member = first_member(bytes);
  if (!member) return std::nullopt;
  for (const auto c : {AudioCommand::Stop, AudioCommand::Resume, AudioCommand::RateChanged, AudioCommand::DeviceChanged})
    if (member->first == name(c)) return c;
  return std::nullopt;
}

// Shrinks the longer side to max_side and never enlarges. For 1920x1080 and 1000, the height is
// 562.5, cut to 562.
Size preview_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
  const std::uint64_t longest = std::max(w, h);
  // Also catches an empty picture, so longest is not 0 in the division below.
  if (max_side == 0 || max_side >= longest) return Size{w, h};
  const auto side = [&](std::uint64_t s) {
    std::uint64_t v = s * max_side / longest;
    // Sides are kept even and at least 2: a 4000x10 picture limited to 100 has a computed height
    // of 0, which becomes 2.
    v -= v % 2;
    return static_cast<std::uint32_t>(v < 4 ? 2 : v);
  };
  return Size{side(w), side(h)};
}

}  // namespace te_ffi::preview_input
