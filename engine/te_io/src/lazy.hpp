#pragma once

// The document's clips are read while the document is parsed: each clip's
// value exists only until its clip has been read, and the document's value
// tree keeps a stand-in in its place, so the tree never holds more than one
// clip. The clip readers then take the clip that was read for the stand-in;
// the result, the error and the kept unknown members are those that reading
// the clip's value at that point would give.

#include <expected>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

#include "te_io/json.hpp"
#include "te_io/unknown.hpp"
#include "te_timeline/model.hpp"

namespace te_io::json::lazy {

// One clip of the document as it was read.
struct HeldClip {
  std::expected<te_timeline::model::Clip, IoError> clip;
  std::optional<unknown::Residue> kept;
};

// The clips read by one parse, in document order; each is dropped when it is
// taken. The stand-ins point at this and into the parsed bytes, so keep both
// alive while the value is used.
struct Held {
  std::vector<std::unique_ptr<HeldClip>> clips;
};

// Like parse, except that every element of $.sequences[*].tracks[*].clips that
// is an object is read as a clip at once and left as a stand-in.
std::expected<Value, IoError> parse_document(std::string_view bytes, Held& held);

// The clip read for a stand-in, its kept unknown members put into `residue`;
// none when `value` is not a stand-in. A stand-in taken a second time reads
// its text again.
std::optional<std::expected<te_timeline::model::Clip, IoError>> take_clip(const At& at, unknown::Residue& residue);

bool too_deep(std::string_view text);

}  // namespace te_io::json::lazy
