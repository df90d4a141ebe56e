#pragma once
// The few FFmpeg facts whose access differs between the 5.x and 6.x series.
#include <cstddef>
#include <cstdint>
#include <span>

struct AVStream;
struct AVFrame;

namespace te_media::sys {

// The stream's display matrix side data; empty when it has none.
std::span<const std::uint8_t> display_matrix(const AVStream* stream);

bool is_interlaced(const AVFrame* frame);
bool top_field_first(const AVFrame* frame);
bool is_keyframe(const AVFrame* frame);

}  // namespace te_media::sys
