/*
 * Chooses, configures, opens and shuts down FFmpeg encoders for video and audio. Tables of encoder
 * names feed candidates, and first_present or first_usable narrows that list by asking a Registry
 * what this FFmpeg has and, for hardware, what really opens. Encoder::video and Encoder::audio
 * then allocate the context, fill in its fields and open it last, because the settings must be in
 * place before avcodec_open2. The FFmpeg registry is one shared object whose test results are
 * cached under a mutex. An Encoder owns its context, frame and packet, and drains an opened
 * encoder before freeing it.
 */
#include "te_media/encode.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include "te_media/log.hpp"
#include "te_media/messages.hpp"
#include "te_time/numeric.hpp"

namespace te_media::encode {

namespace m = messages;
using te_image::format::PixelFormat;

namespace {

// Exists only to give the empty span below an array to point at, since an array cannot have zero
// length; its entry is never read through that span.
constexpr Backend none_list[] = {{"", std::nullopt}};
constexpr Backend h264_sw[] = {{"libopenh264", std::nullopt}};
// Order is preference, as the selection functions walk each list from the front. The second field
// is the private option that carries a quality value; with nullopt, Encoder::video refuses quality
// rate control for that encoder.
constexpr Backend h264_hw[] = {{"h264_nvenc", "cq"}, {"h264_vaapi", "qp"}, {"h264_qsv", "global_quality"}};
constexpr Backend hevc_hw[] = {{"hevc_nvenc", "cq"}, {"hevc_vaapi", "qp"}, {"hevc_qsv", "global_quality"}};
constexpr Backend av1_sw[] = {{"libsvtav1", "crf"}, {"libaom-av1", "crf"}};
constexpr Backend av1_hw[] = {{"av1_nvenc", "cq"}, {"av1_vaapi", "qp"}, {"av1_qsv", "global_quality"}};
constexpr Backend vp9_sw[] = {{"libvpx-vp9", "crf"}};
constexpr Backend vp9_hw[] = {{"vp9_vaapi", "qp"}};
constexpr Backend aac_sw[] = {{"aac", std::nullopt}};
constexpr Backend opus_sw[] = {{"libopus", std::nullopt}, {"opus", std::nullopt}};
constexpr Backend mp3_sw[] = {{"libmp3lame", std::nullopt}};
constexpr Backend flac_sw[] = {{"flac", std::nullopt}};
constexpr Backend pcm_sw[] = {{"pcm_s16le", std::nullopt}};

const std::span<const Backend> empty = std::span<const Backend>(none_list, 0);

// The same formats that ffmpeg_pixel_format can return. Keep the two in step: a format missing
// here can make an encoder look unusable, and one missing there cannot be delivered.
constexpr int accepted_pixel_formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12,    AV_PIX_FMT_YUV422P,
                                          AV_PIX_FMT_YUV444P, AV_PIX_FMT_P010LE, AV_PIX_FMT_GRAY8};

// Answers from the linked libavcodec. Lookups are made afresh on each call, while the costly test
// opens are remembered.
class FfmpegRegistry final : public Registry {
 public:
  std::optional<EncoderFacts> find(std::string_view name) const override {
    // The name is copied because a string_view need not end in a NUL, which the C function
    // requires.
    const AVCodec* c = avcodec_find_encoder_by_name(std::string(name).c_str());
    if (c == nullptr) return std::nullopt;
    EncoderFacts f;
    // A null list means the encoder states no pixel formats, as with audio encoders; first_present
    // then accepts it without a format check.
    if (c->pix_fmts != nullptr) {
      f.declares_pixel_formats = true;
      for (const AVPixelFormat* p = c->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) f.pixel_formats.push_back(*p);
    }
    return f;
  }

  // Tried once per encoder name and process, at a small size, in the first format the engine delivers.
  bool opens(std::string_view name) const override {
    // Held during the test open as well, so a second thread asking for the same encoder waits for
    // the result instead of opening it again.
    std::lock_guard lock(mutex_);
    // The transparent comparator std::less<> lets the map be searched by string_view without
    // building a string.
    auto found = opened_.find(name);
    if (found != opened_.end()) return found->second;
    const bool ok = try_open(name);
    // Failures are cached too, so a device that appears later is not noticed until the process
    // restarts.
    opened_.emplace(std::string(name), ok);
    return ok;
  }

 private:
  static bool try_open(std::string_view name) {
    log::quieten_ffmpeg_once();
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(name).c_str());
    if (codec == nullptr) return false;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    if (codec->pix_fmts != nullptr) {
      // The loop runs while format is still NONE, so it stops at the first format in the encoder's
      // own order that the engine can deliver. An encoder with no such format counts as not
      // opening.
      format = AV_PIX_FMT_NONE;
      for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE && format == AV_PIX_FMT_NONE; ++p)
        if (std::find(std::begin(accepted_pixel_formats), std::end(accepted_pixel_formats), *p) !=
            std::end(accepted_pixel_formats))
          format = *p;
      if (format == AV_PIX_FMT_NONE) return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr) return false;
    c->width = 256;
    c->height = 256;
    c->pix_fmt = format;
    // FFmpeg video encoders refuse to open without a valid time base, so the trial uses 25 frames
    // per second.
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    const bool ok = avcodec_open2(c, codec, nullptr) >= 0;
    avcodec_free_context(&c);
    return ok;
  }

  // Both members are mutable because opens is const yet fills the cache.
  mutable std::mutex mutex_;
  mutable std::map<std::string, bool, std::less<>> opened_;
};

// Bit rates arrive unsigned but FFmpeg stores them signed; anything above 2^63 - 1 becomes 2^63 -
// 1 instead of turning negative.
std::int64_t capped(std::uint64_t v) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(v, max));
}

// Opens the context and treats any option the encoder did not take as an error. avcodec_open2
// removes the entries it consumes from the dictionary, so what is left in it afterwards was not
// recognised.
std::expected<void, error::MediaError> open_context(AVCodecContext* context, const AVCodec* codec,
                                                    std::string_view name, Options* options, bool& opened) {
  AVDictionary** dict = options ? options->get() : nullptr;
  const int r = avcodec_open2(context, codec, dict);
  if (r < 0) return std::unexpected(error::Ffmpeg{m::step_open_encoder, r, error::strerror(r)});
  // Set before the leftover check, because the encoder is open even if that check fails and
  // Encoder::release must then drain it.
  opened = true;
  if (options && options->count() > 0) return std::unexpected(error::UnrecognisedOptions{name, options->count()});
  return {};
}

}  // namespace

const Registry& ffmpeg_registry() {
  // Built on first use, with initialisation that C++ makes thread-safe, and kept for the life of
  // the process along with its cache.
  static const FfmpegRegistry registry;
  return registry;
}

// Lists the encoder names to try, best first, without checking that they exist. System
// implementations, software HEVC and non-software audio have no entries, so for them the callers
// end up with no encoder.
std::span<const Backend> candidates(const Codec& codec, Implementation impl) {
  if (impl == Implementation::System) return empty;
  const bool sw = impl == Implementation::Software;
  if (const auto* v = std::get_if<VideoCodec>(&codec)) {
    switch (*v) {
      case VideoCodec::H264: return sw ? std::span<const Backend>(h264_sw) : std::span<const Backend>(h264_hw);
      case VideoCodec::Hevc: return sw ? empty : std::span<const Backend>(hevc_hw);
      case VideoCodec::Av1: return sw ? std::span<const Backend>(av1_sw) : std::span<const Backend>(av1_hw);
      case VideoCodec::Vp9: return sw ? std::span<const Backend>(vp9_sw) : std::span<const Backend>(vp9_hw);
    }
    return empty;
  }
  if (!sw) return empty;
  switch (std::get<AudioCodec>(codec)) {
    case AudioCodec::Aac: return aac_sw;
    case AudioCodec::Opus: return opus_sw;
    case AudioCodec::Mp3: return mp3_sw;
    case AudioCodec::Flac: return flac_sw;
    case AudioCodec::Pcm: return pcm_sw;
  }
  return empty;
}

// Gives the first encoder that FFmpeg has and that either lists no pixel formats or lists at least
// one the engine delivers. It opens nothing, so a hardware encoder can pass here without its
// device.
std::optional<Backend> first_present(std::span<const Backend> list, const Registry& registry) {
  for (const auto& b : list) {
    auto facts = registry.find(b.name);
    if (!facts) continue;
    if (!facts->declares_pixel_formats) return b;
    for (int p : facts->pixel_formats)
      if (std::find(std::begin(accepted_pixel_formats), std::end(accepted_pixel_formats), p) !=
          std::end(accepted_pixel_formats))
        return b;
  }
  return std::nullopt;
}

// Frame sizes an encoder accepts, in pixels, as smallest side, greatest width and greatest height.
// Encoders not named here get the default limits of SizeLimits.
SizeLimits size_limits(std::string_view encoder) {
  if (encoder == "libsvtav1") return {64, 16384, 8704};
  if (encoder == "libvpx-vp9") return {2, 16384, 16384};
  return {};
}

// Like first_present, but also test-opens hardware encoders and, when a size is given, skips those
// that cannot take it. A 48x48 AV1 request in software therefore passes over libsvtav1, whose
// least side is 64, and goes on to libaom-av1.
std::optional<Backend> first_usable(std::span<const Backend> list, Implementation implementation,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                                    const Registry& registry) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A span of one entry makes first_present judge just this candidate, so a later refusal can
    // move on to the next.
    auto b = first_present(list.subspan(i, 1), registry);
    if (!b) continue;
    // Being compiled in says nothing about the device or driver, so hardware is tried for real.
    // This comes after the presence test to avoid needless opens.
    if (implementation == Implementation::Hardware && !registry.opens(b->name)) continue;
    if (size) {
      const auto limits = size_limits(b->name);
      const auto [w, h] = *size;
      if (w < limits.least || h < limits.least || w > limits.widest || h > limits.tallest) continue;
    }
    return b;
  }
  return std::nullopt;
}

bool takes_size(const Codec& codec, std::uint32_t width, std::uint32_t height, const Registry& registry) {
  bool any = false;
  for (auto impl : {Implementation::Software, Implementation::Hardware, Implementation::System}) {
    if (first_usable(candidates(codec, impl), impl, std::pair{width, height}, registry)) return true;
    // Asks again without the size, to tell an encoder that refuses the size from having no encoder
    // at all.
    any = any || first_usable(candidates(codec, impl), impl, std::nullopt, registry).has_value();
  }
  // Without any encoder of the codec the size is not what stands in the way.
  return !any;
}

// Lists each codec and implementation pair that has a usable encoder, at no particular size. With
// a registry that test-opens hardware, the first call can be slow.
std::vector<EncoderOffer> offered_encoders(const Registry& registry) {
  const Codec codecs[] = {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Av1,  VideoCodec::Vp9, AudioCodec::Aac,
                          AudioCodec::Opus, AudioCodec::Mp3,  AudioCodec::Flac, AudioCodec::Pcm};
  std::vector<EncoderOffer> out;
  for (auto impl : {Implementation::Software, Implementation::Hardware, Implementation::System})
    for (const auto& c : codecs)
      if (first_usable(candidates(c, impl), impl, std::nullopt, registry)) out.push_back(EncoderOffer{c, impl});
  // The loops collect by implementation, while the result is ordered by codec and then by
  // implementation.
  std::stable_sort(out.begin(), out.end(), [](const EncoderOffer& a, const EncoderOffer& b) {
    // The variant index separates video from audio first, because the enum numbers compared below
    // only have meaning within one of the two types.
    if (a.codec.index() != b.codec.index()) return a.codec.index() < b.codec.index();
    const auto code = [](const Codec& c) {
      return std::visit([](auto v) { return static_cast<int>(v); }, c);
    };
    if (code(a.codec) != code(b.codec)) return code(a.codec) < code(b.codec);
    return a.implementation < b.implementation;
  });
  return out;
}

// ---- options

Options::Options(Options&& o) noexcept : dict_(std::exchange(o.dict_, nullptr)) {}
// Frees the old dictionary before taking the other one; the self check keeps it from freeing what
// it is about to keep.
Options& Options::operator=(Options&& o) noexcept {
  if (this != &o) {
    av_dict_free(&dict_);
    dict_ = std::exchange(o.dict_, nullptr);
  }
  return *this;
}
Options::~Options() { av_dict_free(&dict_); }

// av_dict_set copies key and value, so the caller's strings may go away afterwards, and a repeated
// key replaces the earlier value. The step text only labels a failure.
std::expected<void, error::MediaError> Options::set(const char* key, const char* value, std::string_view step) {
  const int r = av_dict_set(&dict_, key, value, 0);
  if (r < 0) return std::unexpected(error::Ffmpeg{step, r, error::strerror(r)});
  return {};
}

// Before opening this is the number of options set; after avcodec_open2 it is the number the
// encoder left unused.
std::size_t Options::count() const { return static_cast<std::size_t>(av_dict_count(dict_)); }

// ---- samples

void write_s16(void* plane, std::size_t i, float x) {
  // Full scale is 32767 on both sides, so 1.0 gives 32767, -1.0 gives -32767 and 0.5, at 16383.5,
  // rounds away from zero to 16384. The index counts samples, hence the factor of 2 for bytes.
  const auto v = te_time::numeric::round_half_away<std::int16_t>(static_cast<double>(x) * 32767.0);
  std::memcpy(static_cast<unsigned char*>(plane) + i * 2, &v, 2);
}
void write_s32(void* plane, std::size_t i, float x) {
  // The product is formed in double because float cannot hold 2147483647 exactly and would round
  // it up to 2^31, one past the largest int32.
  const auto v = te_time::numeric::round_half_away<std::int32_t>(static_cast<double>(x) * 2147483647.0);
  std::memcpy(static_cast<unsigned char*>(plane) + i * 4, &v, 4);
}
void write_f32(void* plane, std::size_t i, float x) { std::memcpy(static_cast<unsigned char*>(plane) + i * 4, &x, 4); }

// Builds FFmpeg's channel mask by testing the layout for each position in the table. Front left
// and front right set bits 1 and 2, so stereo gives 3. A position without a table entry would add
// no bit, leaving the mask short of the channel count.
std::uint64_t ffmpeg_mask(te_types::channels::ChannelLayout layout) {
  using P = te_types::channels::ChannelPosition;
  static constexpr std::pair<P, std::uint64_t> bits[] = {
      {P::FrontLeft, AV_CH_FRONT_LEFT},     {P::FrontRight, AV_CH_FRONT_RIGHT},
      {P::FrontCentre, AV_CH_FRONT_CENTER}, {P::Lfe, AV_CH_LOW_FREQUENCY},
      {P::BackLeft, AV_CH_BACK_LEFT},       {P::BackRight, AV_CH_BACK_RIGHT},
      {P::SideLeft, AV_CH_SIDE_LEFT},       {P::SideRight, AV_CH_SIDE_RIGHT}};
  std::uint64_t mask = 0;
  for (auto [p, bit] : bits)
    if (layout.contains(p)) mask |= bit;
  return mask;
}

// ---- encoders

Encoder::Encoder(Encoder&& o) noexcept
    : context_(std::exchange(o.context_, nullptr)),
      frame_(std::exchange(o.frame_, nullptr)),
      packet_(std::exchange(o.packet_, nullptr)),
      ticks_(o.ticks_),
      name_(o.name_),
      sample_format_(o.sample_format_),
      planar_(o.planar_),
      writer_(o.writer_),
      channels_(o.channels_),
      frame_size_(o.frame_size_),
      opened_(std::exchange(o.opened_, false)),
      sent_(o.sent_) {}

// Releases the current encoder, then runs the move constructor in place over this object, so a new
// member needs adding only there. The self check matters: without it the object would be released
// and then rebuilt from itself.
Encoder& Encoder::operator=(Encoder&& o) noexcept {
  if (this != &o) {
    release();
    new (this) Encoder(std::move(o));
  }
  return *this;
}

Encoder::~Encoder() { release(); }

// Ends the stream, discards what the encoder still holds and frees everything. The drain needs an
// opened context and a packet, so an Encoder abandoned halfway through setup, or moved from, goes
// straight to the frees.
void Encoder::release() {
  if (context_ && opened_ && packet_) {
    // SVT-AV1 never returns from closing an encoder that was not told the stream ended, nor from
    // ending a stream that has no picture: give an unused encoder one blank picture first.
    if (context_->codec_type == AVMEDIA_TYPE_VIDEO && !sent_ && frame_) {
      // av_frame_get_buffer expects a frame without buffers and would leak any still attached, so
      // the frame is cleared first.
      av_frame_unref(frame_);
      frame_->format = context_->pix_fmt;
      frame_->width = context_->width;
      frame_->height = context_->height;
      if (av_frame_get_buffer(frame_, 0) >= 0) {
        // Zeroes whole buffers and not visible rows, so padding is covered too. It stops at the
        // first missing buffer, since planes may share one.
        for (int p = 0; p < 4 && frame_->buf[p]; ++p) std::memset(frame_->buf[p]->data, 0, frame_->buf[p]->size);
        frame_->pts = 0;
        avcodec_send_frame(context_, frame_);
      }
    }
    // A null frame marks the end of the stream. If the stream was already ended the call fails and
    // the drain is skipped; otherwise packets are received and dropped until the encoder has none
    // left.
    if (avcodec_send_frame(context_, nullptr) >= 0)
      while (avcodec_receive_packet(context_, packet_) >= 0) av_packet_unref(packet_);
  }
  if (context_) avcodec_free_context(&context_);
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
}

namespace {

// Writes the context through the reference, straight into the Encoder's member, so the Encoder
// owns it at once and frees it on any later error. The codec is looked up again because a Backend
// carries only its name.
std::expected<const AVCodec*, error::MediaError> allocate(AVCodecContext*& context, std::string_view name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(std::string(name).c_str());
  if (codec == nullptr) return std::unexpected(error::OutOfMemory{m::oom_vanished_encoder});
  context = avcodec_alloc_context3(codec);
  if (context == nullptr) return std::unexpected(error::OutOfMemory{m::oom_encoder_context});
  return codec;
}

}  // namespace

// Picks an encoder that takes the frame size, fills in its context and opens it. The local e owns
// each object as soon as it is made, so the early returns need no cleanup of their own.
std::expected<Encoder, error::MediaError> Encoder::video(const VideoSettings& s, bool global_header) {
  // Negative sizes become 0 before the cast; otherwise -1 would turn into 4294967295.
  const auto backend = first_usable(candidates(s.codec, s.implementation), s.implementation,
                                    std::pair{static_cast<std::uint32_t>(std::max(s.width, 0)),
                                              static_cast<std::uint32_t>(std::max(s.height, 0))});
  if (!backend) return std::unexpected(error::NoEncoder{s.codec, s.implementation});
  Encoder e;
  e.name_ = backend->name;
  auto codec = allocate(e.context_, backend->name);
  if (!codec) return std::unexpected(codec.error());
  e.frame_ = av_frame_alloc();
  if (!e.frame_) return std::unexpected(error::OutOfMemory{m::oom_frame});
  e.packet_ = av_packet_alloc();
  if (!e.packet_) return std::unexpected(error::OutOfMemory{m::oom_packet});
  const auto pix = ffmpeg_pixel_format(s.delivery);
  if (!pix) return std::unexpected(error::UnsupportedPixelLayout{std::string(te_image::format::case_name(s.delivery))});
  // Selection only made sure that the encoder takes some format the engine delivers. This checks
  // the one actually asked for; an encoder without a list is left to decide when it opens.
  if ((*codec)->pix_fmts != nullptr) {
    bool listed = false;
    for (const AVPixelFormat* p = (*codec)->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) listed = listed || *p == *pix;
    if (!listed)
      return std::unexpected(error::UnsupportedPixelLayout{std::string(te_image::format::case_name(s.delivery)) +
                                                           std::string(m::encoder_refuses_1) + std::string(e.name_) +
                                                           std::string(m::encoder_refuses_2)});
  }
  auto* c = e.context_;
  c->width = s.width < 1 ? 0 : s.width;
  c->height = s.height < 1 ? 0 : s.height;
  c->pix_fmt = static_cast<AVPixelFormat>(*pix);
  // Rates are 64-bit but AVRational holds ints, so a value such as 3000000000 is brought down to
  // 2147483647 before the cast.
  const auto to_int = [](std::int64_t v) { return te_time::numeric::clamp_crossing<std::int64_t>(v, INT32_MIN, INT32_MAX); };
  // The time base is the inverse of the frame rate, making one tick one frame: 30000/1001 frames
  // per second gives a tick of 1001/30000 seconds.
  c->time_base = AVRational{static_cast<int>(to_int(s.rate_den)), static_cast<int>(to_int(s.rate_num))};
  c->framerate = AVRational{static_cast<int>(to_int(s.rate_num)), static_cast<int>(to_int(s.rate_den))};
  c->sample_aspect_ratio = AVRational{static_cast<int>(to_int(s.sample_aspect.num())), static_cast<int>(to_int(s.sample_aspect.den()))};
  // Uses the rate before it is narrowed to int. If no valid Rational can be made, ticks_ keeps its
  // initial value.
  if (auto r = Rational::make(s.rate_num, s.rate_den); r) e.ticks_ = *r;
  namespace col = te_image::colour;
  // Colour tags are written into the stream, so primaries or a transfer without an FFmpeg
  // equivalent here stop the setup instead of leaving the file untagged.
  switch (s.colour.primaries) {
    case col::Primaries::Bt709: c->color_primaries = AVCOL_PRI_BT709; break;
    case col::Primaries::Bt2020: c->color_primaries = AVCOL_PRI_BT2020; break;
    case col::Primaries::DciP3: c->color_primaries = AVCOL_PRI_SMPTE431; break;
    case col::Primaries::DisplayP3: c->color_primaries = AVCOL_PRI_SMPTE432; break;
    default: return std::unexpected(error::Unwritable{std::string(m::colour_tag) + "primaries"});
  }
  switch (s.colour.transfer) {
    // BT.1886 describes the display side and has no tag of its own in FFmpeg, so it is written as
    // the BT.709 transfer.
    case col::TransferFunction::Bt1886: c->color_trc = AVCOL_TRC_BT709; break;
    case col::TransferFunction::Srgb: c->color_trc = AVCOL_TRC_IEC61966_2_1; break;
    case col::TransferFunction::Linear: c->color_trc = AVCOL_TRC_LINEAR; break;
    case col::TransferFunction::Pq: c->color_trc = AVCOL_TRC_SMPTE2084; break;
    case col::TransferFunction::Hlg: c->color_trc = AVCOL_TRC_ARIB_STD_B67; break;
    default: return std::unexpected(error::Unwritable{std::string(m::colour_tag) + "transfer"});
  }
  switch (s.colour.matrix) {
    case col::MatrixCoefficients::Bt709: c->colorspace = AVCOL_SPC_BT709; break;
    case col::MatrixCoefficients::Bt601: c->colorspace = AVCOL_SPC_SMPTE170M; break;
    case col::MatrixCoefficients::Bt2020Ncl: c->colorspace = AVCOL_SPC_BT2020_NCL; break;
    case col::MatrixCoefficients::Identity: c->colorspace = AVCOL_SPC_RGB; break;
  }
  // FFmpeg's JPEG range is full range, 0 to 255 in 8 bits; its MPEG range is limited, 16 to 235
  // for luma.
  c->color_range = s.colour.range == col::SignalRange::Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  switch (s.siting) {
    case te_image::format::ChromaSiting::Left: c->chroma_sample_location = AVCHROMA_LOC_LEFT; break;
    case te_image::format::ChromaSiting::Centre: c->chroma_sample_location = AVCHROMA_LOC_CENTER; break;
    case te_image::format::ChromaSiting::TopLeft: c->chroma_sample_location = AVCHROMA_LOC_TOPLEFT; break;
  }
  // Zero lets libavcodec or the encoder choose the number of threads.
  c->thread_count = 0;
  // Puts the codec headers in the context's extradata instead of in the stream, as containers such
  // as MP4 need. It has no effect once the encoder is open.
  if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Declared outside the switch because the dictionary must live until open_context has used it.
  std::optional<Options> options;
  switch (s.rate.kind) {
    case RateControl::Kind::Average:
      c->bit_rate = capped(s.rate.bits_per_second);
      // Zero means no ceiling was set.
      c->rc_max_rate = s.rate.maximum ? capped(*s.rate.maximum) : 0;
      break;
    case RateControl::Kind::Constant:
      // Equal minimum, target and maximum ask for a constant rate. The buffer below holds one
      // second of it: 8000000 bits per second gives 8000000 bits. That field is an int, so rates
      // from 2^31 up use 2147483647.
      c->bit_rate = c->rc_min_rate = c->rc_max_rate = capped(s.rate.bits_per_second);
      c->rc_buffer_size = s.rate.bits_per_second < (1ull << 31) ? static_cast<int>(s.rate.bits_per_second) : 2147483647;
      break;
    case RateControl::Kind::Quality: {
      // An encoder without a quality option, such as libopenh264, is refused here instead of
      // quietly falling back to a bit rate.
      if (!backend->quality_key) return std::unexpected(error::NoQualityControl{e.name_});
      // With no bit rate the quality value is the only target; libvpx-vp9, for one, treats a rate
      // given beside crf as a ceiling.
      c->bit_rate = 0;
      options.emplace();
      const std::string key(*backend->quality_key), value = std::to_string(s.rate.quality);
      if (auto r = options->set(key.c_str(), value.c_str(), m::step_encoder_option); !r) return std::unexpected(r.error());
      break;
    }
  }
  if (auto r = open_context(c, *codec, e.name_, options ? &*options : nullptr, e.opened_); !r)
    return std::unexpected(r.error());
  return e;
}

// Follows the same steps as video, but chooses with first_present, so there is no test open and no
// size to check. The sample format is the encoder's choice, and the matching writer is stored for
// filling its frames.
std::expected<Encoder, error::MediaError> Encoder::audio(const AudioSettings& s, bool global_header) {
  const Codec codec_of = s.codec;
  const auto backend = first_present(candidates(codec_of, s.implementation));
  if (!backend) return std::unexpected(error::NoEncoder{codec_of, s.implementation});
  Encoder e;
  e.name_ = backend->name;
  auto codec = allocate(e.context_, backend->name);
  if (!codec) return std::unexpected(codec.error());
  e.frame_ = av_frame_alloc();
  if (!e.frame_) return std::unexpected(error::OutOfMemory{m::oom_frame});
  e.packet_ = av_packet_alloc();
  if (!e.packet_) return std::unexpected(error::OutOfMemory{m::oom_packet});
  // One tick is one sample, matching the context's time base of 1/sample_rate set below.
  e.ticks_ = Rational::constant(s.sample_rate.value, 1);
  e.channels_ = s.layout.channel_count();
  if ((*codec)->sample_fmts == nullptr) return std::unexpected(error::NoEncoder{codec_of, s.implementation});
  // Takes the first format in the encoder's own order that has a writer. The continue in the
  // default case skips to the next format, while the break after the switch ends the search: a
  // list of S64P then FLTP ends with write_f32 and planar.
  for (const AVSampleFormat* f = (*codec)->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    switch (*f) {
      case AV_SAMPLE_FMT_S16: e.writer_ = &write_s16; e.planar_ = false; break;
      case AV_SAMPLE_FMT_S16P: e.writer_ = &write_s16; e.planar_ = true; break;
      case AV_SAMPLE_FMT_S32: e.writer_ = &write_s32; e.planar_ = false; break;
      case AV_SAMPLE_FMT_S32P: e.writer_ = &write_s32; e.planar_ = true; break;
      case AV_SAMPLE_FMT_FLT: e.writer_ = &write_f32; e.planar_ = false; break;
      case AV_SAMPLE_FMT_FLTP: e.writer_ = &write_f32; e.planar_ = true; break;
      default: continue;
    }
    e.sample_format_ = *f;
    break;
  }
  if (e.writer_ == nullptr) return std::unexpected(error::NoEncoder{codec_of, s.implementation});
  auto* c = e.context_;
  c->sample_fmt = static_cast<AVSampleFormat>(e.sample_format_);
  c->sample_rate = s.sample_rate.value < 1 ? 0 : static_cast<int>(std::min<std::uint32_t>(s.sample_rate.value, INT32_MAX));
  c->time_base = AVRational{1, c->sample_rate};
  c->bit_rate = s.bit_rate ? capped(*s.bit_rate) : 0;
  // The old layout is cleared before its fields are written directly. In native order the channel
  // count must equal the number of bits in the mask; both come from s.layout, so stereo gives 2
  // channels and mask 3.
  av_channel_layout_uninit(&c->ch_layout);
  c->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
  c->ch_layout.nb_channels = static_cast<int>(e.channels_);
  c->ch_layout.u.mask = ffmpeg_mask(s.layout);
  if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (auto r = open_context(c, *codec, e.name_, nullptr, e.opened_); !r) return std::unexpected(r.error());
  // Known only after opening. Encoders without the variable-size capability need exactly this many
  // samples per channel in every frame but the last, commonly 1024 for AAC. For the others
  // frame_size_ keeps its initial value.
  if (!((*codec)->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && c->frame_size > 0)
    e.frame_size_ = static_cast<std::size_t>(c->frame_size);
  return e;
}

// Gives the FFmpeg format for a delivery format, or nullopt for one that is not sent to encoders.
// P010 maps to the little-endian variant.
std::optional<int> ffmpeg_pixel_format(PixelFormat f) {
  switch (f) {
    case PixelFormat::Grey8: return AV_PIX_FMT_GRAY8;
    case PixelFormat::Nv12: return AV_PIX_FMT_NV12;
    case PixelFormat::P010: return AV_PIX_FMT_P010LE;
    case PixelFormat::Yuv420P: return AV_PIX_FMT_YUV420P;
    case PixelFormat::Yuv422P: return AV_PIX_FMT_YUV422P;
    case PixelFormat::Yuv444P: return AV_PIX_FMT_YUV444P;
    default: return std::nullopt;
  }
}

}  // namespace te_media::encode
