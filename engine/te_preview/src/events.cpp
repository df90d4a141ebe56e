/*
 * Coalesces view events by key so that a slow reader gets the latest for each. push looks the key
 * up in index_, which holds positions in pending_, and either overwrites that entry or appends a
 * new one. On overflow both are emptied and rebuild_ makes push ignore everything until drain
 * hands out a single RebuildEverything.
 */
#include "te_preview/events.hpp"

#include <te_types/overload.hpp>

#include <algorithm>
#include <utility>

namespace te_preview::events {

namespace {
using te_types::overload::Overload;
}  // namespace

std::string debug(const ViewEvent& event) {
  return std::visit(Overload{
                        [](const view::Playhead&) { return std::string("Playhead"); },
                        [](const view::Frame&) { return std::string("Frame"); },
                        [](const view::Clip& c) { return "Clip { id: " + c.id.to_string() + " }"; },
                        [](const view::Track& t) { return "Track { id: " + t.id.to_string() + " }"; },
                        [](const view::Transport&) { return std::string("Transport"); },
                        [](const view::RebuildEverything&) { return std::string("RebuildEverything"); },
                    },
                    event);
}

ViewKey key_of(const ViewEvent& event) {
  // Playheads at different samples share a key, while Clips with different ids do not.
  ViewKey key{event.index(), {}};
  if (const auto* c = std::get_if<view::Clip>(&event)) key.id = c->id.to_string();
  if (const auto* t = std::get_if<view::Track>(&event)) key.id = t->id.to_string();
  return key;
}

Ring::Ring(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void Ring::push(ViewEvent event) {
  if (rebuild_) return;
  if (std::holds_alternative<view::RebuildEverything>(event)) {
    rebuild_ = true;
    pending_.clear();
    index_.clear();
    return;
  }
  ViewKey key = key_of(event);
  if (const auto it = index_.find(key); it != index_.end()) {
    // The slot is kept: after Playhead 5, Transport, Playhead 9, drain gives Playhead 9 and then
    // Transport.
    pending_[it->second] = std::move(event);
    return;
  }
  if (pending_.size() < capacity_) {
    index_.emplace(std::move(key), pending_.size());
    pending_.push_back(std::move(event));
    return;
  }
  rebuild_ = true;
  pending_.clear();
  index_.clear();
}

std::vector<ViewEvent> Ring::drain() {
  // Its positions point into pending_, which is emptied here; a stale one would make a later push
  // write past the end.
  index_.clear();
  if (rebuild_) {
    rebuild_ = false;
    pending_.clear();
    return {view::RebuildEverything{}};
  }
  return std::exchange(pending_, {});
}

}  // namespace te_preview::events
