// Import, probe and the media manifest: media admitted into a project by the SHA-256 of its
// bytes, described without touching the project, and every source listed with the span of it
// the timeline uses.

#include "te_ffi/import.hpp"

#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "te_factory/lib.hpp"
#include "te_factory/open.hpp"
#include "te_ffi/edit.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/time.hpp"
#include "te_image/pool.hpp"
#include "te_media/container.hpp"
#include "te_media/identity.hpp"
#include "te_media/messages.hpp"
#include "te_media/spanned.hpp"
#include "te_timeline/text.hpp"
#include "te_types/utf8.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

namespace te_ffi::project {
namespace {

namespace src = te_timeline::source;
using te_media::error::MediaError;
using te_media::error::NoReadableStream;
using te_time::time::RationalTime;

// The first picture is decoded into a pool of its own, released at once.
constexpr std::uint64_t first_frame_pool = 67108864;

TeStatus resource(std::string_view subject) { return error::note_with(TE_STATUS_RESOURCE, 0, 0, subject); }

std::optional<te_time::rational::Rational> rate_of(const te_media::container::VideoInfo& video) {
  if (video.average_rate) return video.average_rate;
  return video.real_rate;
}

// What a file no container reader could open is, in the subject of the refusal: "empty" with no
// bytes at all, "format" for bytes of no media format (a text file named .mp4); "video" for
// media whose picture cannot be read (a recording cut before its header was whole).
std::string_view unopened(const media::Host& host, const src::SourceLocator& locator, const MediaError& e) {
  const auto* failed = std::get_if<te_media::error::Ffmpeg>(&e.value);
  if (!failed || failed->step != te_media::messages::step_open_container) return "video";
  auto stream = host.open(locator);
  if (!stream) return "locator";
  auto size = (*stream)->size();
  if (size && *size && **size == 0) return "empty";
  return te_media::container::recognised(**stream) ? "video" : "format";
}

// How many of the last pictures of a reader's index cannot be decoded; the damage of a cut lies
// within the last few groups of pictures, so the search is bounded.
constexpr std::uint64_t tail_search = 256;

std::uint64_t unreadable_tail(te_media::reader::VideoReader& reader, const te_image::pool::FramePool& pool) {
  const std::uint64_t count = reader.entry_count();
  std::uint64_t lost = 0;
  while (lost + 1 < count && lost < tail_search && !reader.source_frame(count - 1 - lost, pool)) ++lost;
  return lost;
}

// The picture of the file: indexes and the summary's picture and duration; nothing when the
// file has no picture.
std::expected<bool, TeStatus> look_at_video(const media::Host& host, const src::SourceLocator& locator, Look& out) {
  auto stream = host.open(locator);
  if (!stream) return std::unexpected(resource("locator"));
  te_media::spanned::Handles handles;
  handles.push_back(std::move(*stream));
  auto video = te_media::spanned::SpannedVideo::open(std::move(handles));
  if (!video) {
    if (video.error().is<NoReadableStream>()) return false;
    return std::unexpected(resource(unopened(host, locator, video.error())));
  }
  out.video = video->indexed();
  const auto& info = video->parts()[0].stream_info();
  if (!info.video) return std::unexpected(resource("video"));
  auto rate = rate_of(*info.video);
  if (!rate) return std::unexpected(resource("frame_rate"));
  te_image::pool::FramePool pool(first_frame_pool);
  auto first = video->frame(0, pool);
  if (!first) return std::unexpected(resource("video"));
  // The length in the file's own pictures at its own rate, as players count it: a deinterlacer's
  // two pictures of one coded frame are two halves of that frame's time, not two frames' time.
  std::uint64_t frames = 0;
  for (const auto& part : video->parts()) frames += part.entry_count();
  // A file cut short (a recording that stopped with the power) lists pictures whose data is gone:
  // the source ends at the last one the decoder gives, so no render ever asks for the others.
  frames -= unreadable_tail(video->parts().back(), pool);
  if (frames > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || rate->num() <= 0)
    return std::unexpected(resource("video"));
  out.summary.video = src::VideoSummary{first->size(), *rate};
  out.summary.duration = RationalTime{static_cast<std::int64_t>(frames), *rate};
  // Frame 0 is still the reader's: the probe a preview or export would otherwise decode it again for.
  video->set_geometry(te_factory::video::geometry_of(*info.video, {}));
  if (auto probe = te_factory::video::probe(*video, pool)) out.probe = *probe;
  return true;
}

std::expected<bool, TeStatus> look_at_audio(const media::Host& host, const src::SourceLocator& locator, Look& out) {
  auto stream = host.open(locator);
  if (!stream) return std::unexpected(resource("locator"));
  auto reader = te_media::reader::AudioReader::over(std::move(*stream), std::nullopt);
  if (!reader) {
    if (reader.error().is<NoReadableStream>()) return false;
    return std::unexpected(resource("audio"));
  }
  const auto info = reader->stream_info();
  // The description's duration, else the length of the packets the reader indexed.
  std::optional<RationalTime> duration = info.duration;
  if (!duration)
    if (auto indexed = te_media::spanned::part_duration(reader->stream_index())) duration = *indexed;
  std::vector<te_media::reader::AudioReader> parts;
  parts.push_back(std::move(*reader));
  auto audio = te_media::spanned::SpannedAudio::joined(std::move(parts));
  if (!audio) {
    if (audio.error().is<NoReadableStream>()) return false;
    return std::unexpected(resource("audio"));
  }
  if (!info.audio) return std::unexpected(resource("audio"));
  out.summary.audio = src::AudioSummary{info.audio->sample_rate, info.audio->channels};
  out.audio = audio->indexes();
  out.audio_duration = duration;
  return true;
}

// The media host installed now, held for one call.
std::shared_ptr<media::Host> host_of(TeProject& p) {
  std::lock_guard guard(p.media_mutex);
  return p.media;
}

struct Opening {
  std::shared_ptr<media::Host> host;
  src::RootedLocator locator;
};

std::expected<src::RootedLocator, TeStatus> read_locator(const std::uint8_t* bytes, std::uint64_t len);

// What import and probe check first, in this order: the pointers, the installed host, the locator.
std::expected<Opening, TeStatus> opening(TeProject* project, const std::uint8_t* locator, std::uint64_t len,
                                         TeBytes* out) {
  if (!project) return std::unexpected(error::argument("project"));
  if (!locator) return std::unexpected(error::argument("locator"));
  if (!out) return std::unexpected(error::argument("out"));
  auto host = host_of(*project);
  if (!host) return std::unexpected(error::note_with(TE_STATUS_STATE, 0, 0, "media"));
  auto at = read_locator(locator, len);
  if (!at) return std::unexpected(at.error());
  return Opening{std::move(host), std::move(*at)};
}

// The application's locator bytes as the model's rooted locator; Argument "locator" otherwise.
std::expected<src::RootedLocator, TeStatus> read_locator(const std::uint8_t* bytes, std::uint64_t len) {
  auto refused = [] { return std::unexpected(error::argument("locator")); };
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(bytes), len));
  } catch (const nlohmann::json::exception&) {
    return refused();
  }
  auto app = media::locator_of(parsed);
  if (!app) return refused();
  auto model = rooted(*app);
  if (!model) return refused();
  return std::move(*model);
}

nlohmann::json time_json(const RationalTime& t) { return time::as_json(time::from_time(t)); }

// One source of the manifest; the covering source range of every clip that plays it.
nlohmann::json manifest_entry(const te_timeline::model::Project& model, const src::Source& source) {
  nlohmann::json parts = nlohmann::json::array();
  for (const auto& part : source.parts) {
    if (const auto* r = std::get_if<src::RootedLocator>(&part)) {
      parts.push_back({{"kind", "rooted"}, {"path", r->path.str()}, {"root", r->root.name}});
    } else {
      const auto& o = std::get<src::OpaqueLocator>(part);
      parts.push_back({{"kind", "opaque"},
                       {"platform", o.platform() == src::LocatorPlatform::Android ? "android" : "apple"},
                       {"version", o.version()}});
    }
  }
  std::optional<te_time::range::TimeRange> needed;
  bool extended = true;
  for (const auto& sequence : model.sequences)
    for (const auto& track : sequence.tracks)
      for (const auto& clip : track.clips) {
        const auto* id = std::get_if<te_types::id::SourceId>(&clip.source);
        if (!id || *id != source.id) continue;
        if (!needed) {
          needed = clip.source_range;
          continue;
        }
        auto wider = needed->extended_by(clip.source_range);
        if (!wider) extended = false;
        else needed = *wider;
      }
  const bool used = needed.has_value() && extended;
  nlohmann::json entry = {{"content_hash", source.content.to_string()},
                          {"device_only", source.locality == src::Locality::DeviceOnly},
                          {"id", source.id.to_string()},
                          {"parts", std::move(parts)},
                          {"used", used}};
  if (used) entry["needed"] = {{"duration", time_json(needed->duration)}, {"start", time_json(needed->start)}};
  return entry;
}

// Compact JSON handed over; a text that cannot be written is Internal with the subject.
TeStatus hand_over(const nlohmann::json& value, std::string_view subject, TeBytes* out) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return error::note_with(TE_STATUS_INTERNAL, 0, 0, subject);
  }
  *out = memory::bytes_from(text);
  return TE_STATUS_OK;
}

}  // namespace

std::optional<src::RootedLocator> rooted(const media::Rooted& locator) {
  auto path = src::RelativePath::make(locator.path);
  if (!path) return std::nullopt;
  return src::RootedLocator{src::RootName{locator.root}, std::move(*path)};
}

std::expected<Look, TeStatus> look_at(const media::Host& host, const src::RootedLocator& locator) {
  const src::SourceLocator at = locator;
  Look out;
  auto video = look_at_video(host, at, out);
  if (!video) return std::unexpected(video.error());
  auto audio = look_at_audio(host, at, out);
  if (!audio) return std::unexpected(audio.error());
  return out;
}

}  // namespace te_ffi::project

using namespace te_ffi;
using error::argument;
using error::envelope;
using project::Held;

TE_EXPORT TeStatus te_project_import(TeProject* project, const uint8_t* locator, uint64_t locator_len,
                                     const uint8_t* label, uint64_t label_len, TeBytes* out) {
  return envelope("te_project_import", [&]() -> TeStatus {
    auto opening = project::opening(project, locator, locator_len, out);
    if (!opening) return opening.error();
    auto& [host, at] = *opening;
    std::optional<std::string> label_text;
    if (label && label_len > 0) {
      std::string_view text(reinterpret_cast<const char*>(label), label_len);
      if (te_types::utf8::validate(text)) return argument("label");
      label_text.emplace(text);
    }
    auto look = project::look_at(*host, at);
    if (!look) return look.error();
    // Without a picture the sound's own length is the source's; a file with neither has nothing to place.
    if (!look->summary.video) {
      if (!look->summary.audio) return error::note_with(TE_STATUS_RESOURCE, 0, 0, "streams");
      if (!look->audio_duration || !look->audio_duration->valid() || look->audio_duration->ticks <= 0)
        return error::note_with(TE_STATUS_RESOURCE, 0, 0, "duration");
      look->summary.duration = *look->audio_duration;
    }
    const te_timeline::source::SourceLocator part = at;
    auto stream = host->open(part);
    if (!stream) return error::note_with(TE_STATUS_RESOURCE, 0, 0, "locator");
    auto hash = te_media::identity::content_hash(**stream);
    stream->reset();
    if (!hash) return error::note_with(TE_STATUS_RESOURCE, 0, 0, "locator");

    const auto id = te_types::id::SourceId::generate();
    {
      auto state = Held::write(*project);
      auto& pool = state->project.media_pool;
      if (const auto* known = pool.by_content(*hash)) {
        *out = memory::bytes_from(known->id.to_string());
        return TE_STATUS_OK;
      }
      auto source = te_timeline::source::Source::make(id, {part}, *hash, look->summary);
      if (!source) return error::note_with(TE_STATUS_DOCUMENT, 0, 0, "source");
      if (label_text) {
        auto text = te_timeline::text::Text::make(std::move(*label_text));
        if (!text) return argument("label");
        source->set_label(std::move(*text), source->version);
      }
      if (!pool.admit(std::move(*source))) return error::note_with(TE_STATUS_DOCUMENT, 0, 0, "source");
    }
    if (auto factory = Held::factory(*project))
      factory->remember(id, std::move(look->video), std::move(look->audio), look->probe);
    *out = memory::bytes_from(id.to_string());
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_import_asset(TeProject* project, const uint8_t* locator, uint64_t locator_len,
                                           const uint8_t* label, uint64_t label_len, TeBytes* out) {
  return envelope("te_project_import_asset", [&]() -> TeStatus {
    auto opening = project::opening(project, locator, locator_len, out);
    if (!opening) return opening.error();
    auto& [host, at] = *opening;
    std::string label_text;
    if (label && label_len > 0) {
      std::string_view text(reinterpret_cast<const char*>(label), label_len);
      if (te_types::utf8::validate(text)) return argument("label");
      label_text = text;
    }
    // The kind is the file's extension: a name without one is refused before anything is read.
    const std::string& path = at.path.str();
    const auto slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.find_last_of('.');
    auto kind = te_timeline::source::AssetKind::make(dot == std::string_view::npos ? std::string_view{}
                                                                                  : name.substr(dot + 1));
    if (!kind) return argument("kind");
    const te_timeline::source::SourceLocator part = at;
    auto bytes = te_factory::open::read_whole(part, *host);
    if (!bytes) return error::note_with(TE_STATUS_RESOURCE, 0, 0, "locator");
    const auto hash = te_types::content::ContentHash::of(*bytes);
    auto text = te_timeline::text::Text::make(label_text.empty() ? std::string(name) : std::move(label_text));
    if (!text) return argument("label");
    {
      auto state = Held::write(*project);
      auto& pool = state->project.media_pool;
      if (!pool.asset(hash)) {
        te_timeline::source::Asset asset{hash, std::move(*kind), part, bytes->size(), std::move(*text), 0};
        if (!pool.admit_asset(std::move(asset))) return error::note_with(TE_STATUS_DOCUMENT, 0, 0, "asset");
      }
    }
    *out = memory::bytes_from(hash.to_string());
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_project_probe(TeProject* project, const uint8_t* locator, uint64_t locator_len, TeBytes* out) {
  return envelope("te_project_probe", [&]() -> TeStatus {
    auto opening = project::opening(project, locator, locator_len, out);
    if (!opening) return opening.error();
    auto& [host, at] = *opening;
    auto look = project::look_at(*host, at);
    if (!look) return look.error();
    const auto& summary = look->summary;
    if (!summary.video && !summary.audio) return error::note_with(TE_STATUS_RESOURCE, 0, 0, "streams");
    nlohmann::json probe = nlohmann::json::object();
    probe["audio"] = nullptr;
    if (summary.audio)
      probe["audio"] = {{"channels", summary.audio->channels}, {"sample_rate", summary.audio->sample_rate}};
    probe["video"] = nullptr;
    probe["duration"] = nullptr;
    if (summary.video) {
      const auto& rate = summary.video->frame_rate;
      probe["video"] = {{"height", summary.video->size.height},
                        {"rate", {{"den", rate.den()}, {"num", rate.num()}}},
                        {"width", summary.video->size.width}};
      probe["duration"] = project::time_json(summary.duration);
    } else if (look->audio_duration) {
      probe["duration"] = project::time_json(*look->audio_duration);
    }
    return project::hand_over(probe, "probe", out);
  });
}

TE_EXPORT TeStatus te_project_media_manifest(TeProject* project, TeBytes* out) {
  return envelope("te_project_media_manifest", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    nlohmann::json sources = nlohmann::json::array();
    std::uint64_t generation;
    {
      auto state = Held::read(*project);
      generation = state->generation;
      for (const auto& [id, source] : state->project.media_pool.sources())
        sources.push_back(project::manifest_entry(state->project, source));
    }
    nlohmann::json manifest = {{"abi", te_abi_version()}, {"generation", generation}, {"sources", std::move(sources)}};
    return project::hand_over(manifest, "manifest", out);
  });
}
