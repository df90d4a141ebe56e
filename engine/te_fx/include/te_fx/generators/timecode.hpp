#pragma once
// "talvo.generator.timecode": a counter of the rendered frame, laid out, engraved and painted
// on every render and placed by its motion.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <te_fx/generators/steps.hpp>
#include <te_time/range.hpp>

namespace te_fx::generators {

// The counter's text for frame index + offset at rate num/den.
std::string spelling(Counter counter, std::int64_t frame, std::int64_t offset, std::int64_t num, std::uint64_t den,
                     bool drop_frame);

class Timecode final : public TextGenerator {
 public:
  // Every character a counter can write.
  static constexpr std::string_view sample = "-0123456789:;.";

  static std::expected<std::unique_ptr<Timecode>, GeneratorRefused> make(
      kernel::NodeId id, std::uint32_t version, te_time::range::TimeRange window, std::int64_t rate_num,
      std::uint64_t rate_den, Counter counter, std::int64_t offset, bool drop_frame, te_text::layout::TextSpec spec,
      Motion motion, std::uint32_t width, std::uint32_t height, kernel::PixelFormat format,
      te_text::fonts::SharedCatalogue catalogue);

  std::string debug() const override;
  std::string_view kind_name() const override { return "talvo.generator.timecode"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

  std::string spelling(std::int64_t frame) const;
  bool drop_frame() const { return drop_; }
  const std::vector<te_text::fonts::FaceDescription>& faces() const;

 private:
  Timecode() = default;

  std::int64_t num_ = 25;
  std::uint64_t den_ = 1;
  std::int64_t offset_ = 0;
  bool drop_ = false;
  Counter counter_ = Counter::Timecode;

  mutable std::once_flag faces_once_;
  mutable std::vector<te_text::fonts::FaceDescription> faces_;
};

}  // namespace te_fx::generators
