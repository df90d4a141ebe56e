#pragma once
// An opened FFmpeg decoder for one stream, and how FFmpeg's sample formats read as 32-bit floats.
#include <cstddef>
#include <cstdint>
#include <expected>

#include "te_media/error.hpp"
#include "te_time/rational.hpp"

struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace te_media::decode {

using te_time::rational::Rational;

// FFmpeg threads per decoder for a number of available processors (0 when unknown).
int thread_count_for(unsigned processors);

class Decoder {
 public:
  static std::expected<Decoder, error::MediaError> open(const AVStream* stream, Rational time_base);
  Decoder(Decoder&& other) noexcept;
  Decoder& operator=(Decoder&& other) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  Rational time_base() const { return time_base_; }
  AVCodecContext* context() const { return context_; }
  AVFrame* frame() const { return frame_; }

 private:
  Decoder(Rational tb, AVCodecContext* c, AVFrame* f) : time_base_(tb), context_(c), frame_(f) {}
  void release();
  Rational time_base_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
};

float read_u8(const void* buffer, std::size_t element);
float read_s16(const void* buffer, std::size_t element);
float read_s32(const void* buffer, std::size_t element);
float read_f32(const void* buffer, std::size_t element);
float read_f64(const void* buffer, std::size_t element);

using SampleReader = float (*)(const void*, std::size_t);

struct SampleLayout {
  SampleReader reader = nullptr;
  bool planar = false;
};

// The reader for one of the ten readable FFmpeg sample formats; reader null for any other.
SampleLayout sample_layout(int ffmpeg_sample_format);

}  // namespace te_media::decode
