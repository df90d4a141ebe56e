#pragma once
// Finished output frames of one reader by frame number, within a byte budget, least recently used out first.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "te_image/frame.hpp"

namespace te_media::cache {

class FrameCache {
 public:
  explicit FrameCache(std::uint64_t budget) : budget_(budget) {}

  std::optional<te_image::frame::Frame> get(std::uint64_t number);
  void insert(std::uint64_t number, te_image::frame::Frame frame);
  bool evict_oldest();
  void clear();

  std::uint64_t used() const { return used_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t bytes = 0;
    std::uint64_t last_use = 0;
    te_image::frame::Frame frame;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t budget_ = 0;
  std::uint64_t used_ = 0;
  std::uint64_t tick_ = 0;
};

// Bytes a frame occupies in process memory; 0 for an outside surface.
std::uint64_t frame_bytes(const te_image::frame::Frame& frame);

}  // namespace te_media::cache
