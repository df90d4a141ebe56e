#pragma once
// View events of a preview: what changed in what the caller shows, coalesced by what each is
// about so that a caller polling rarely gets only the latest of each.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <te_time/time.hpp>
#include <te_types/id.hpp>

namespace te_preview::events {

namespace view {
struct Playhead {
  std::int64_t sample;
  friend bool operator==(const Playhead&, const Playhead&) = default;
};
struct Frame {
  te_time::time::RationalTime pts;
  friend bool operator==(const Frame& a, const Frame& b) { return a.pts.identical(b.pts); }
};
struct Clip {
  te_types::id::ClipId id;
  friend bool operator==(const Clip&, const Clip&) = default;
};
struct Track {
  te_types::id::TrackId id;
  friend bool operator==(const Track&, const Track&) = default;
};
struct Transport {
  friend bool operator==(Transport, Transport) = default;
};
struct RebuildEverything {
  friend bool operator==(RebuildEverything, RebuildEverything) = default;
};
}  // namespace view

using ViewEvent =
    std::variant<view::Playhead, view::Frame, view::Clip, view::Track, view::Transport, view::RebuildEverything>;

// "Playhead", "Clip { id: clp_… }", "RebuildEverything", ...
std::string debug(const ViewEvent& event);

// What an event is about: its variant, and the id for Clip and Track.
struct ViewKey {
  std::size_t variant = 0;
  std::string id;
  friend auto operator<=>(const ViewKey&, const ViewKey&) = default;
};
ViewKey key_of(const ViewEvent& event);

class Ring {
 public:
  // A capacity of 0 is taken as 1.
  explicit Ring(std::size_t capacity);

  // An event with a pending key takes that event's place; past the capacity the ring gives up
  // and asks for a rebuild, dropping everything until the next drain.
  void push(ViewEvent event);
  // The pending events in order of first arrival, or the single RebuildEverything.
  std::vector<ViewEvent> drain();

  std::size_t pending() const { return pending_.size(); }
  bool rebuild() const { return rebuild_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::vector<ViewEvent> pending_;
  std::map<ViewKey, std::size_t> index_;
  std::size_t capacity_;
  bool rebuild_ = false;
};

}  // namespace te_preview::events
