/*
 * Reads the JSON options of a render into a Wanted and stops at the first fault, reported as a
 * detail number and the path of the member at fault. wanted parses the text, refuses unknown keys,
 * then lets the read_ functions each fill their part of the same Wanted. Checks here need the
 * options alone; what depends on the project or the codecs at hand is decided by unwritable and
 * run in the job code. The order of the steps decides which of several faults is reported.
 */
#include "te_ffi/options.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace te_ffi::job {

namespace {

using nlohmann::json;
using std::unexpected;

// These numbers leave the library as the detail of an ARGUMENT status, so callers may depend on
// them.
constexpr std::uint32_t missing = 1;
constexpr std::uint32_t wrong_type = 2;
constexpr std::uint32_t out_of_range = 3;
constexpr std::uint32_t unknown_key = 4;
constexpr std::uint32_t largest_side = 65536;

unexpected<Refused> refuse(std::uint32_t detail, std::string path) { return unexpected(Refused{detail, std::move(path)}); }

// Null pointer for an absent key only. A key present with the value null yields a pointer to that
// null, which is why some callers ask nothing() instead.
const json* member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Absent or null.
bool nothing(const json* value) { return value == nullptr || value->is_null(); }

// Takes whole numbers from 0 up. The parser stores -1 as signed and 1.0 as floating point, and
// both give nothing, which callers report as a wrong type.
std::optional<std::uint64_t> unsigned_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> signed_of(const json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // 9223372036854775808 fits the unsigned form but not the signed one, so it is turned away
    // before the cast could make it negative.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// A required string member read as one of the tokens.
template <class T, std::size_t N>
std::expected<T, Refused> token(const json& object, const char* key, const std::string& path,
                                const std::pair<std::string_view, T> (&tokens)[N]) {
  const json* value = member(object, key);
  if (value == nullptr) return refuse(missing, path);
  if (!value->is_string()) return refuse(wrong_type, path);
  const auto& text = value->get_ref<const std::string&>();
  for (const auto& [name, item] : tokens)
    if (text == name) return item;
  return refuse(out_of_range, path);
}

constexpr std::pair<std::string_view, Container> containers[] = {
    {"mp4", Container::Mp4}, {"mov", Container::Mov}, {"mkv", Container::Mkv}, {"webm", Container::WebM}};
constexpr std::pair<std::string_view, VideoCodec> video_codecs[] = {
    {"h264", VideoCodec::H264}, {"hevc", VideoCodec::Hevc}, {"av1", VideoCodec::Av1}, {"vp9", VideoCodec::Vp9}};
constexpr std::pair<std::string_view, AudioCodec> audio_codecs[] = {{"aac", AudioCodec::Aac},
                                                                    {"opus", AudioCodec::Opus},
                                                                    {"mp3", AudioCodec::Mp3},
                                                                    {"flac", AudioCodec::Flac},
                                                                    {"pcm", AudioCodec::Pcm}};
using te_types::codec::Implementation;
constexpr std::pair<std::string_view, Implementation> preferences[] = {{"hardware", Implementation::Hardware},
                                                                       {"software", Implementation::Software},
                                                                       {"system", Implementation::System}};

// The codec is required, and so is one of bits_per_second and quality. A present bits_per_second
// settles the rate and quality is then not read, so an error about a missing rate names
// "$.video.quality".
std::expected<void, Refused> read_video(const json& root, Wanted& out) {
  const json* video = member(root, "video");
  if (video == nullptr) return refuse(missing, "$.video");
  if (!video->is_object()) return refuse(wrong_type, "$.video");
  if (auto ok = only(*video, {"codec", "bits_per_second", "quality", "implementation"}, "$.video."); !ok) return ok;
  auto codec = token(*video, "codec", "$.video.codec", video_codecs);
  if (!codec) return unexpected(codec.error());
  out.video = *codec;
  if (const json* rate = member(*video, "bits_per_second")) {
    auto bits = unsigned_of(*rate);
    if (!bits) return refuse(wrong_type, "$.video.bits_per_second");
    out.rate = te_render::spec::BitRate{*bits};
  } else {
    const json* quality = member(*video, "quality");
    if (quality == nullptr) return refuse(missing, "$.video.quality");
    auto level = unsigned_of(*quality);
    if (!level) return refuse(wrong_type, "$.video.quality");
    // Quality is kept in 32 bits; without this check 4294967296 would be cut down to 0.
    if (*level > std::numeric_limits<std::uint32_t>::max()) return refuse(out_of_range, "$.video.quality");
    out.rate = te_render::spec::Quality{static_cast<std::uint32_t>(*level)};
  }
  // An absent implementation leaves the preference in Wanted as it was.
  if (member(*video, "implementation") != nullptr) {
    auto preference = token(*video, "implementation", "$.video.implementation", preferences);
    if (!preference) return unexpected(preference.error());
    out.preference = *preference;
  }
  return {};
}

std::expected<void, Refused> read_audio(const json& root, Wanted& out) {
  const json* audio = member(root, "audio");
  // No audio is a valid request, written by leaving the key out or setting it to null. Video has
  // no such way out.
  if (nothing(audio)) return {};
  if (!audio->is_object()) return refuse(wrong_type, "$.audio");
  if (auto ok = only(*audio, {"codec", "bits_per_second"}, "$.audio."); !ok) return ok;
  auto codec = token(*audio, "codec", "$.audio.codec", audio_codecs);
  if (!codec) return unexpected(codec.error());
  WantedAudio wanted_audio{*codec, std::nullopt};
  if (const json* rate = member(*audio, "bits_per_second")) {
    auto bits = unsigned_of(*rate);
    if (!bits) return refuse(wrong_type, "$.audio.bits_per_second");
    // Whether this codec may have a bit rate at all is decided in run.
    wanted_audio.bits_per_second = *bits;
  }
  out.audio = wanted_audio;
  return {};
}

// Leaves out.size empty when no size is given, and the export then keeps the project's own size.
std::expected<void, Refused> read_size(const json& root, Wanted& out) {
  const json* size = member(root, "size");
  if (nothing(size)) return {};
  if (!size->is_object()) return refuse(wrong_type, "$.size");
  if (auto ok = only(*size, {"width", "height"}, "$.size."); !ok) return ok;
  std::uint64_t sides[2] = {};
  const char* keys[2] = {"width", "height"};
  for (int i = 0; i < 2; ++i) {
    const std::string path = std::string("$.size.") + keys[i];
    const json* side = member(*size, keys[i]);
    if (side == nullptr) return refuse(missing, path);
    auto value = unsigned_of(*side);
    if (!value) return refuse(wrong_type, path);
    // Guards the narrowing casts at the end of the function, and names the single side.
    if (*value > std::numeric_limits<std::uint32_t>::max()) return refuse(out_of_range, path);
    sides[i] = *value;
  }
  // Runs after both sides are read, so type faults win: width 0 with height "x" reports
  // "$.size.height". A side that fails here is reported under "$.size" as a whole, as 70000 x 1080
  // is. Even sides are required later, by unwritable.
  for (auto side : sides)
    if (side == 0 || side > largest_side) return refuse(out_of_range, "$.size");
  out.size = WantedSize{static_cast<std::uint32_t>(sides[0]), static_cast<std::uint32_t>(sides[1])};
  return {};
}

// Frames must be 0 or more and strictly rising. With frames 0, 100, 100 the third equals the last
// one stored, so the result is out of range at "$.chapters[2].frame". A missing title leaves an
// empty one.
std::expected<void, Refused> read_chapters(const json& root, Wanted& out) {
  const json* chapters = member(root, "chapters");
  if (nothing(chapters)) return {};
  if (!chapters->is_array()) return refuse(wrong_type, "$.chapters");
  for (std::size_t i = 0; i < chapters->size(); ++i) {
    const json& element = (*chapters)[i];
    const std::string path = "$.chapters[" + std::to_string(i) + "]";
    if (!element.is_object()) return refuse(wrong_type, path);
    if (auto ok = only(element, {"frame", "title"}, path + "."); !ok) return ok;
    const json* frame = member(element, "frame");
    if (frame == nullptr) return refuse(missing, path + ".frame");
    auto at = signed_of(*frame);
    if (!at) return refuse(wrong_type, path + ".frame");
    if (*at < 0) return refuse(out_of_range, path + ".frame");
    // A chapter must start after the one before it, or its mark would end before it starts.
    if (!out.chapters.empty() && *at <= out.chapters.back().frame) return refuse(out_of_range, path + ".frame");
    WantedChapter chapter{*at, {}};
    if (const json* title = member(element, "title")) {
      if (!title->is_string()) return refuse(wrong_type, path + ".title");
      chapter.title = title->get<std::string>();
    }
    out.chapters.push_back(std::move(chapter));
  }
  return {};
}

}  // namespace

// Looks at names only, not at values or missing keys. The prefix ends in a dot, so prefix and key
// join into a full path such as "$.video.foo".
std::expected<void, Refused> only(const json& object, std::initializer_list<std::string_view> allowed,
                                  std::string_view prefix) {
  // The object's keys come in byte order, so the first stranger is the one to report.
  for (const auto& [key, value] : object.items())
    if (std::ranges::find(allowed, std::string_view(key)) == allowed.end())
      return refuse(unknown_key, std::string(prefix) + key);
  return {};
}

std::expected<Wanted, Refused> wanted(std::string_view options) {
  // The last argument turns parse exceptions off: bad text yields a discarded value, reported as a
  // wrong type at "$".
  json root = json::parse(options, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return refuse(wrong_type, "$");
  if (auto ok = only(root, {"sequence", "container", "video", "audio", "from", "to", "fragmented", "title", "size",
                            "chapters"},
                     "$.");
      !ok)
    return unexpected(ok.error());

  Wanted out;
  if (const json* sequence = member(root, "sequence")) {
    auto index = unsigned_of(*sequence);
    if (!index) return refuse(wrong_type, "$.sequence");
    out.sequence = *index;
  }
  auto container = token(root, "container", "$.container", containers);
  if (!container) return unexpected(container.error());
  out.container = *container;
  // The steps share one signature, so they run from a single list, and the first refusal ends the
  // call.
  for (auto step : {read_video, read_audio, read_size, read_chapters})
    if (auto ok = step(root, out); !ok) return unexpected(ok.error());
  if (const json* from = member(root, "from")) {
    auto at = signed_of(*from);
    if (!at) return refuse(wrong_type, "$.from");
    // A negative start is moved to the first frame, so -5 becomes 0. The end below is kept as
    // given, and a range that cannot be used is refused by the export with "$.to".
    out.from = std::max<std::int64_t>(*at, 0);
  }
  if (const json* to = member(root, "to")) {
    auto at = signed_of(*to);
    if (!at) return refuse(wrong_type, "$.to");
    out.to = *at;
  }
  // Optional members here are tested by presence, so an explicit null is a wrong type, unlike for
  // audio, size and chapters.
  if (const json* fragmented = member(root, "fragmented")) {
    if (!fragmented->is_boolean()) return refuse(wrong_type, "$.fragmented");
    out.fragmented = fragmented->get<bool>();
  }
  if (const json* title = member(root, "title")) {
    if (!title->is_string()) return refuse(wrong_type, "$.title");
    out.title = title->get<std::string>();
  }
  return out;
}

}  // namespace te_ffi::job
