#pragma once
// "talvo.generator.subtitles": every cue of a parsed subtitle file showing at the rendered time,
// each laid out and painted with the generator's look (and, when asked, the file's own), placed
// by the motion and laid over each other in list order.
//
// Lock order: a node's cue mutex is taken first and held through the render; the font
// catalogue's mutex is taken under it by layout and engraving, never the other way round.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <te_fx/generators/steps.hpp>
#include <te_text/subtitles.hpp>
#include <te_time/range.hpp>
#include <te_types/content.hpp>

namespace te_fx::generators {

// At most this many cues are drawn at once: the latest in list order, which lie on top.
inline constexpr std::size_t max_drawn_cues = 64;

// The distinct characters of every cue text (control characters left out), sorted by code
// point and cut at character boundaries into pieces of at most chunk_bytes.
std::vector<std::string> face_sample(const te_text::subtitles::Subtitles& subtitles, std::size_t chunk_bytes);

class Subtitles final : public TextGenerator {
 public:
  static std::expected<std::unique_ptr<Subtitles>, GeneratorRefused> make(
      kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, te_text::layout::TextSpec spec,
      Motion motion, std::shared_ptr<const te_text::subtitles::Subtitles> cues, te_types::content::ContentHash source,
      bool use_file_style, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
      te_text::fonts::SharedCatalogue catalogue);

  std::string debug() const override;
  std::string_view kind_name() const override { return "talvo.generator.subtitles"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

  const std::vector<te_text::fonts::FaceDescription>& faces() const;
  // How often the cue cache was rebuilt, and how many cues the last render laid out.
  std::uint64_t rebuilds() const { return rebuilds_.load(); }
  std::size_t last_cues() const { return last_cues_.load(); }

  struct Entry {
    te_text::raster::TextImage picture;
    double scale = 1.0;
  };

 private:
  Subtitles() = default;
  std::optional<Entry> build(const te_text::subtitles::Cue& cue) const;

  te_types::content::ContentHash source_{};
  std::shared_ptr<const te_text::subtitles::Subtitles> cues_;
  bool use_file_style_ = false;

  mutable std::once_flag faces_once_;
  mutable std::vector<te_text::fonts::FaceDescription> faces_;
  mutable std::mutex mutex_;  // the cue cache; taken before the catalogue's mutex
  mutable std::optional<std::vector<std::size_t>> cached_for_;
  mutable std::vector<std::optional<Entry>> cached_;
  mutable std::atomic<std::uint64_t> rebuilds_{0};
  mutable std::atomic<std::size_t> last_cues_{0};
};

}  // namespace te_fx::generators
