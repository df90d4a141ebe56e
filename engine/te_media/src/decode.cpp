/*
 * Opens an FFmpeg decoder for one stream and turns raw audio samples of several formats into
 * floats. Decoder::open builds the codec context and the frame, which the Decoder then owns until
 * it is destroyed or moved from. Separately, sample_layout maps a sample format to a reader
 * function, so a caller can choose the conversion once and then read by element index.
 */
#include "te_media/decode.hpp"

#include <cstring>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "te_media/messages.hpp"

namespace te_media::decode {

namespace m = messages;

// Half the processors, held between 2 and 8, with an unknown count of 0 taken as 4. So 0 gives 2,
// 6 gives 3 and 32 gives 8.
int thread_count_for(unsigned processors) {
  const unsigned n = processors == 0 ? 4 : processors;
  unsigned t = n / 2;
  if (t < 3) t = 2;
  if (t > 8) t = 8;
  return static_cast<int>(t);
}

std::expected<Decoder, error::MediaError> Decoder::open(const AVStream* stream, Rational time_base) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    const char* name = avcodec_get_name(stream->codecpar->codec_id);
    return std::unexpected(error::NoDecoder{name ? error::lossy_utf8(name) : std::string(m::unknown_codec)});
  }
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return std::unexpected(error::OutOfMemory{m::oom_frame});
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) {
    // Nothing owns the frame yet, so it has to be freed by hand here.
    av_frame_free(&frame);
    return std::unexpected(error::OutOfMemory{m::oom_decoder_context});
  }
  // From here d owns both pointers, so the error returns below free them through its destructor.
  Decoder d(time_base, context, frame);
  if (const int r = avcodec_parameters_to_context(context, stream->codecpar); r < 0)
    return std::unexpected(error::Ffmpeg{m::step_codec_parameters, r, error::strerror(r)});
  // The packet time base is FFmpeg's: the reciprocal of ticks per second (fits, it came from there).
  context->pkt_timebase = AVRational{static_cast<int>(time_base.den()), static_cast<int>(time_base.num())};
  context->thread_count = thread_count_for(std::thread::hardware_concurrency());
  if (const int r = avcodec_open2(context, codec, nullptr); r < 0)
    return std::unexpected(error::Ffmpeg{m::step_open_decoder, r, error::strerror(r)});
  return d;
}

Decoder::Decoder(Decoder&& o) noexcept
    : time_base_(o.time_base_),
      context_(std::exchange(o.context_, nullptr)),
      frame_(std::exchange(o.frame_, nullptr)) {}

Decoder& Decoder::operator=(Decoder&& o) noexcept {
  // Without this check a self-assignment would free the context and frame it is meant to keep.
  if (this != &o) {
    release();
    time_base_ = o.time_base_;
    context_ = std::exchange(o.context_, nullptr);
    frame_ = std::exchange(o.frame_, nullptr);
  }
  return *this;
}

Decoder::~Decoder() { release(); }

void Decoder::release() {
  if (context_ != nullptr) avcodec_free_context(&context_);
  if (frame_ != nullptr) av_frame_free(&frame_);
}

// Copies the bytes, so the buffer need not be aligned for T; element counts whole values, not
// bytes.
template <class T>
static T element_at(const void* buffer, std::size_t element) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(buffer) + element * sizeof(T), sizeof(T));
  return v;
}

// Unsigned samples have silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
float read_u8(const void* b, std::size_t i) {
  return static_cast<float>(static_cast<int>(element_at<std::uint8_t>(b, i)) - 128) * 0x1p-7f;
}
float read_s16(const void* b, std::size_t i) {
  return static_cast<float>(element_at<std::int16_t>(b, i)) * 0x1p-15f;
}
// The cast to float keeps 24 significant bits, so 2147483647 rounds up and yields exactly 1.0.
float read_s32(const void* b, std::size_t i) {
  return static_cast<float>(element_at<std::int32_t>(b, i)) * 0x1p-31f;
}
float read_f32(const void* b, std::size_t i) { return element_at<float>(b, i); }
float read_f64(const void* b, std::size_t i) { return static_cast<float>(element_at<double>(b, i)); }

// The flag is true for planar formats, where each channel has its own buffer. A format outside the
// list, such as AV_SAMPLE_FMT_S64, yields a default layout.
SampleLayout sample_layout(int format) {
  switch (format) {
    case AV_SAMPLE_FMT_U8: return {&read_u8, false};
    case AV_SAMPLE_FMT_S16: return {&read_s16, false};
    case AV_SAMPLE_FMT_S32: return {&read_s32, false};
    case AV_SAMPLE_FMT_FLT: return {&read_f32, false};
    case AV_SAMPLE_FMT_DBL: return {&read_f64, false};
    case AV_SAMPLE_FMT_U8P: return {&read_u8, true};
    case AV_SAMPLE_FMT_S16P: return {&read_s16, true};
    case AV_SAMPLE_FMT_S32P: return {&read_s32, true};
    case AV_SAMPLE_FMT_FLTP: return {&read_f32, true};
    case AV_SAMPLE_FMT_DBLP: return {&read_f64, true};
    default: return {};
  }
}

}  // namespace te_media::decode
