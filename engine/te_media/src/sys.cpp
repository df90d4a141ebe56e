/*
 * Reads a stream's display matrix and a frame's interlacing, field order and key flags from FFmpeg
 * structs, hiding where each FFmpeg version keeps them.
 */
#include "te_media/sys.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace te_media::sys {

// The span points into side data owned by the stream and must not outlive it. A null stream or a
// missing matrix gives an empty span.
std::span<const std::uint8_t> display_matrix(const AVStream* stream) {
  if (stream == nullptr) return {};
  size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr) return {};
  return {data, size};
}

// The flag names are macros, so the preprocessor can choose between the flags word and the older
// separate field.
bool is_interlaced(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_INTERLACED
  return (frame->flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
  return frame->interlaced_frame != 0;
#endif
}

bool top_field_first(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
  return (frame->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST) != 0;
#else
  return frame->top_field_first != 0;
#endif
}

bool is_keyframe(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_KEY
  return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return frame->key_frame != 0;
#endif
}

}  // namespace te_media::sys
