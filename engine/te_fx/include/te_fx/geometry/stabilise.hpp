#pragma once
// "talvo.geometry.stabilise": moves, turns and zooms each frame so that the camera follows a
// smoothed version of its recorded path; edges are repeated instead of left transparent.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "te_fx/effect.hpp"

namespace te_fx::geometry::stabilise {

// One camera path sample: position in frame widths and rotation in degrees.
struct Sample {
  float x = 0, y = 0, r = 0;
};

struct Correction {
  double dx = 0, dy = 0, dr = 0;
};

// The smoothing window never spans more than this many samples each way, whatever rate a
// stored analysis claims.
inline constexpr std::uint64_t max_window = 65536;
inline constexpr double max_zoom = 1.3;

class Stabilise final : public effect::OneInput {
 public:
  static std::expected<Stabilise, kernel::VersionRefused> make(te_types::id::NodeId id, std::uint32_t version,
                                                               std::vector<Sample> trajectory,
                                                               te_time::time::RationalTime start, double smoothness,
                                                               double zoom, bool rotation);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.geometry.stabilise"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

  // The correction at a sample (an index past the end reads the last sample) for a path of
  // `rate` samples a second.
  Correction correction(std::uint64_t index, double rate) const;
  // The zoom of a frame size: the fixed one, or the automatic one, computed once per size.
  double zoom_for(std::uint32_t width, std::uint32_t height) const;

 private:
  struct ZoomCache {
    std::mutex lock;
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> by_size;
  };

  Stabilise() = default;
  double automatic_zoom(std::uint32_t width, std::uint32_t height) const;
  double rate() const;

  te_types::id::NodeId id_;
  std::vector<Sample> trajectory_;
  te_time::time::RationalTime start_;
  double smoothness_ = 0;
  double zoom_ = 0;
  bool rotation_ = true;
  te_types::fingerprint::Fingerprint digest_;
  std::shared_ptr<ZoomCache> cache_;
};

}  // namespace te_fx::geometry::stabilise
