#pragma once
// "talvo.generator.title": a fixed text, laid out and engraved once, revealed glyph by glyph and
// placed on a transparent frame by its motion.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include <te_fx/generators/steps.hpp>
#include <te_time/range.hpp>

namespace te_fx::generators {

class Title final : public TextGenerator {
 public:
  static std::expected<std::unique_ptr<Title>, GeneratorRefused> make(
      kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, te_text::layout::TextSpec spec,
      Motion motion, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
      te_text::fonts::SharedCatalogue catalogue);

  std::string debug() const override;
  std::string_view kind_name() const override { return "talvo.generator.title"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

  // The engraved text, made on first need.
  const Drawn& drawn() const;
  // How many pictures were painted: the still image once, a partial reveal every frame.
  std::uint64_t paints() const { return paints_.load(); }

 private:
  Title() = default;
  const std::optional<te_text::raster::TextImage>& still() const;


  mutable std::once_flag drawn_once_, still_once_;
  mutable Drawn drawn_;
  mutable std::optional<te_text::raster::TextImage> still_;
  mutable std::atomic<std::uint64_t> paints_{0};
};

}  // namespace te_fx::generators
