#pragma once
// Looking at a media file through the project's host: what import admits and probe describes,
// with the packet indexes gathered on the way so that the first render does not index again.

#include <expected>
#include <optional>
#include <vector>

#include "te_engine.h"
#include "te_factory/video.hpp"
#include "te_ffi/media.hpp"
#include "te_media/index.hpp"
#include "te_media/reader.hpp"
#include "te_time/time.hpp"
#include "te_timeline/source.hpp"

namespace te_ffi::project {

struct Look {
  te_timeline::source::Summary summary;  // with a picture the duration counts its frames
  std::optional<std::vector<te_media::reader::Indexed>> video;  // per part, with the picture
  std::optional<std::vector<te_media::index::MediaIndex>> audio;  // per part, with the sound
  std::optional<te_time::time::RationalTime> audio_duration;      // as the sound reader knows it
  std::optional<te_factory::video::Probe> probe;  // frame 0 as a source without overrides reads it
};

// Opens the locator once for the picture and once for the sound. A failure is already noted as
// the thread's last error (its subject the message); the status is returned.
std::expected<Look, TeStatus> look_at(const media::Host& host, const te_timeline::source::RootedLocator& locator);

// The application's locator as the model's; nothing when the model refuses the path.
std::optional<te_timeline::source::RootedLocator> rooted(const media::Rooted& locator);

}  // namespace te_ffi::project
