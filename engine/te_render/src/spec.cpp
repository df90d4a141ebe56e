/*
 * Holds the table of containers each codec may go into and validates an output description against
 * it, the quality and bit rate limits, and the capability catalogue. Validation settles the
 * picture first and the sound after it, and returns at the first failure with the codec that
 * caused it.
 */
#include "te_render/spec.hpp"

#include <algorithm>
#include <array>

namespace te_render::spec {

namespace {

using enum Container;

// These arrays have static storage, so the spans handed out by for_video and for_audio stay valid
// for the whole run.
constexpr std::array<Container, 3> mp4_mov_mkv{Mp4, Mov, Mkv};
constexpr std::array<Container, 3> mp4_mkv_webm{Mp4, Mkv, WebM};
constexpr std::array<Container, 2> mkv_webm{Mkv, WebM};
constexpr std::array<Container, 2> mp4_mkv{Mp4, Mkv};
constexpr std::array<Container, 1> mkv{Mkv};
constexpr std::array<Container, 2> mov_mkv{Mov, Mkv};

std::span<const Container> for_video(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
    case VideoCodec::Hevc: return mp4_mov_mkv;
    case VideoCodec::Av1: return mp4_mkv_webm;
    case VideoCodec::Vp9: return mkv_webm;
  }
  // A value outside the enumeration gets an empty list, so allows refuses it for every container.
  return {};
}

std::span<const Container> for_audio(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::Aac: return mp4_mov_mkv;
    case AudioCodec::Opus: return mkv_webm;
    case AudioCodec::Mp3: return mp4_mkv;
    case AudioCodec::Flac: return mkv;
    case AudioCodec::Pcm: return mov_mkv;
  }
  return {};
}

// The highest level still accepted: 51 passes for H.264 and 52 does not, while AV1 and VP9 go up
// to 63.
std::uint32_t highest_quality(VideoCodec codec) {
  return codec == VideoCodec::H264 || codec == VideoCodec::Hevc ? 51 : 63;
}

std::expected<void, Unrenderable> available(const capability::Catalogue& catalogue, const Codec& codec,
                                            Implementation implementation) {
  auto checked = capability::check_available(catalogue, codec, implementation);
  if (!checked) return std::unexpected(Unrenderable{Unrenderable::Why::Unavailable, codec, checked.error()});
  return {};
}

}  // namespace

std::span<const Container> containers_for(const Codec& codec) {
  if (const auto* video = std::get_if<VideoCodec>(&codec)) return for_video(*video);
  return for_audio(std::get<AudioCodec>(codec));
}

bool allows(const Codec& codec, Container container) {
  // Comparing iterators from two calls works because both spans view the same static array.
  return std::ranges::find(containers_for(codec), container) != containers_for(codec).end();
}

// Metadata, chapters and the fragmented flag play no part in the decision. A description with
// several faults reports the first one met: availability, then container, then rate.
std::expected<void, Unrenderable> OutputSpec::validate(const capability::Catalogue& catalogue) const {
  const Codec picture{video.codec};
  if (auto ok = available(catalogue, picture, video.implementation); !ok) return ok;
  if (!allows(picture, container)) return std::unexpected(Unrenderable{Unrenderable::Why::Container, picture, {}});
  if (const auto* rate = std::get_if<BitRate>(&video.rate)) {
    if (rate->bits_per_second == 0) return std::unexpected(Unrenderable{Unrenderable::Why::BitRate, picture, {}});
  } else if (std::get<Quality>(video.rate).level > highest_quality(video.codec)) {
    return std::unexpected(Unrenderable{Unrenderable::Why::Quality, picture, {}});
  }
  if (!audio) return {};
  const Codec sound{audio->codec};
  if (auto ok = available(catalogue, sound, audio->implementation); !ok) return ok;
  if (!allows(sound, container)) return std::unexpected(Unrenderable{Unrenderable::Why::Container, sound, {}});
  const bool lossy = audio->codec == AudioCodec::Aac || audio->codec == AudioCodec::Opus ||
                     audio->codec == AudioCodec::Mp3;
  // An unset bit rate does not equal zero and passes; an explicit zero is refused. FLAC and PCM
  // skip this check, whatever their bit rate says.
  if (lossy && audio->bits_per_second == std::uint64_t{0})
    return std::unexpected(Unrenderable{Unrenderable::Why::BitRate, sound, {}});
  return {};
}

OutputSpec OutputSpec::with_chapters(std::vector<Chapter> list) const {
  // Works on a copy, so the description it is called on keeps its own chapters.
  OutputSpec out = *this;
  out.chapters = std::move(list);
  return out;
}

}  // namespace te_render::spec
