// Single frames outside any preview: copied into the caller's buffer, or lent in place until
// released, the next borrow or the next edit.

#include <cstring>
#include <mutex>

#include "te_engine.h"
#include "te_ffi/error.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/project.hpp"

#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;
using error::note_with;

namespace {

// record.data points into the pixels of frame, so the two travel together.
struct Rendered {
  te_image::frame::Frame frame;
  TeFrame record;  // the first plane in place
};

// What both single-frame exports do first: the null checks, the picture and its first plane.
std::expected<Rendered, TeStatus> render(TeProject* project, std::uint64_t sequence, const TeTime& at,
                                         const TeFrame* out) {
  if (!project) return std::unexpected(argument("project"));
  if (!out) return std::unexpected(argument("out"));
  auto pic = frame::picture(*project, sequence, at);
  if (!pic) return std::unexpected(pic.error());
  auto lent = frame::in_place(*pic);
  if (!lent) return std::unexpected(frame::note(lent.error()));
  return Rendered{std::move(*pic), *lent};
}

}  // namespace

// A null or short buffer still gets an answer: out carries the dimensions, the packed stride and
// the needed length with null data, beside a RESOURCE status. The picture is rendered before that
// test, so asking for the size costs a full render.
TE_EXPORT TeStatus te_frame_copy(TeProject* project, uint64_t sequence, TeTime at, uint8_t* into, uint64_t len,
                                 TeFrame* out) {
  return envelope("te_frame_copy", [&]() -> TeStatus {
    auto pic = render(project, sequence, at, out);
    if (!pic) return pic.error();
    const TeFrame* lent = &pic->record;
    // Widened to 64 bits before multiplying. A 1920 by 1080 picture gives rows of 7680 bytes and
    // 8294400 in all.
    const std::uint64_t row = std::uint64_t{lent->width} * 4;
    const std::uint64_t needed = row * lent->height;
    TeFrame answer{lent->width, lent->height, row, nullptr, needed, lent->time};
    if (!into || len < needed) {
      *out = answer;
      return note_with(TE_STATUS_RESOURCE, 0, needed, "into");
    }
    const auto* cpu = *pic->frame.cpu();
    // Rows go one at a time because the source stride may exceed the packed row written here.
    for (std::uint32_t y = 0; y < lent->height; ++y) {
      const auto bytes = cpu->row_bytes(0, y);
      if (!bytes) return note_with(TE_STATUS_INTERNAL, 0, 0, "frame.row");
      std::memcpy(into + y * row, bytes->data(), std::min<std::uint64_t>(row, bytes->size()));
    }
    answer.data = into;
    *out = answer;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_frame_borrow(TeProject* project, uint64_t sequence, TeTime at, TeFrame* out) {
  return envelope("te_frame_borrow", [&]() -> TeStatus {
    auto pic = render(project, sequence, at, out);
    if (!pic) return pic.error();
    project::Opaque dropped;
    {
      std::lock_guard guard(project->borrowed_mutex);
      // The swap is made under the lock, but dropped outlives the block, so the former frame is
      // let go after the mutex is free. The record handed out points at the pixels of pic->frame,
      // which the stored frame has to share.
      dropped = std::exchange(project->borrowed, std::make_shared<te_image::frame::Frame>(pic->frame));
    }
    *out = pic->record;
    return TE_STATUS_OK;
  });
}

TE_EXPORT TeStatus te_frame_release(TeProject* project, TeFrame* frame) {
  return envelope("te_frame_release", [&]() -> TeStatus {
    if (!project) return argument("project");
    project::Opaque dropped;
    {
      std::lock_guard guard(project->borrowed_mutex);
      bool ours = frame == nullptr;
      // A record is matched by its data pointer, so releasing one that points elsewhere leaves the
      // current loan alone; a null frame ends whichever loan there is.
      if (!ours && project->borrowed) {
        const auto held = frame::in_place(*std::static_pointer_cast<te_image::frame::Frame>(project->borrowed));
        ours = held && held->data == frame->data;
      }
      if (ours) dropped = std::move(project->borrowed), project->borrowed.reset();
    }
    // Cleared whether or not it matched, so the caller's record keeps no stale pointer.
    if (frame) *frame = TeFrame{0, 0, 0, nullptr, 0, TeTime{0, 1, 1}};
    return TE_STATUS_OK;
  });
}
