#pragma once
// What every text generator shares: its motion, the construction refusal, the raster scale, and
// the cut, look, placement and present steps that lay a text out, fingerprint its look, place the
// painted picture on the frame and draw it there.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <te_fx/kernel.hpp>
#include <te_image/size.hpp>
#include <te_image/warp.hpp>
#include <te_text/error.hpp>
#include <te_text/fonts.hpp>
#include <te_text/layout.hpp>
#include <te_text/raster.hpp>
#include <te_time/range.hpp>
#include <te_types/anim.hpp>

namespace te_fx::generators {

using te_types::anim::Animated;
using te_types::anim::Point2;

// The animated placement of a generated text, sampled at the time since the clip start.
struct Motion {
  Animated<Point2> position = Animated<Point2>::fixed({0.0, 0.0});  // anchor offset from the centre, frame widths
  Animated<Point2> scale = Animated<Point2>::fixed({1.0, 1.0});
  Animated<double> rotation = Animated<double>::fixed(0.0);  // degrees, clockwise on screen
  Animated<double> reveal = Animated<double>::fixed(1.0);    // shown fraction of the glyphs
};

// A title's engraved text, made once.
struct Drawn {
  std::vector<te_text::fonts::FaceDescription> faces;  // empty when the text cannot be laid out
  std::optional<te_text::raster::Engraved> engraved;
  double scale = 1.0;  // the raster scale cut used
};

// The counter forms of the timecode generator, in the order of their words.
enum class Counter : std::uint8_t { Timecode, Clock, Frames, Seconds };

std::string_view counter_word(Counter counter) noexcept;  // "hh:mm:ss:ff", "hh:mm:ss.mmm", "frames", "seconds"
std::optional<Counter> counter_from_word(std::string_view word) noexcept;

// A document recorded a version of the generator this build does not implement.
struct VersionRefusal {
  std::string kind;  // "talvo.generator.title"
  std::uint32_t given = 0;
  std::uint32_t supported = 1;
  bool operator==(const VersionRefusal&) const = default;
};

// Why a text generator was not built: its version, or its font.
struct GeneratorRefused {
  std::variant<VersionRefusal, te_text::error::TextError> kind;

  bool is_version() const { return std::holds_alternative<VersionRefusal>(kind); }
  const VersionRefusal* version() const { return std::get_if<VersionRefusal>(&kind); }
  const te_text::error::TextError* text() const { return std::get_if<te_text::error::TextError>(&kind); }
  std::string message() const;
  bool operator==(const GeneratorRefused&) const = default;
};

// The scale a text is painted at: the largest either component of the scale animation reaches
// (NaN components passed over), clamped to 0.001 .. 64; 1 when that is not finite.
double raster_scale(const Animated<Point2>& scale) noexcept;

// Which layout cut runs: the exact one, whose face list carries digests for fingerprints, or the
// render form that digests nothing, for texts laid out again every frame.
enum class Layout : std::uint8_t { Exact, Render };

struct Cut {
  te_text::layout::ShapedText shaped;
  double scale = 1.0;  // the scale used, perhaps below the one asked for
};

// Lays spec.scaled(scale) out for a width x height frame; a block larger than four frames by area
// is laid out once more at a scale that brings it down to four.
std::expected<Cut, te_text::error::TextError> cut(const te_text::layout::TextSpec& spec, std::uint32_t width,
                                                  std::uint32_t height, const te_text::fonts::FontCatalogue& catalogue,
                                                  double scale, Layout layout = Layout::Exact);

// Feeds everything of the TextSpec but its text.
kernel::Fingerprinter& look(const te_text::layout::TextSpec& spec, kernel::Fingerprinter& fp);

// Faces the shaped text used, each as its family tag and its file digest.
void feed_faces(const std::vector<te_text::fonts::FaceDescription>& faces, kernel::Fingerprinter& fp);

// The map from the pixels of a picture painted at raster scale `raster` (its top-left corner at
// frame pixel (left, top)) to the frame: scaled and turned about the frame centre, then moved by
// the position (frame widths).
te_image::warp::Affine placement_at(const Motion& motion, std::int32_t left, std::int32_t top, std::uint32_t width,
                                    std::uint32_t height, double px, double py, double raster,
                                    const kernel::RationalTime& t);

// The frame pixels a placed picture can reach: its transformed bounds widened by the filter's
// support, clipped to the frame. Empty (w or h 0) when it reaches none.
struct Reach {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w == 0 || h == 0; }
  bool operator==(const Reach&) const = default;
};
Reach reach_of(std::int32_t image_width, std::int32_t image_height, const te_image::warp::Affine& map,
               std::uint32_t width, std::uint32_t height);

// The placed picture over its reach only, in the given format; an empty reach gives no frame.
struct Placed {
  Reach reach;
  std::optional<kernel::Frame> frame;
};
std::expected<Placed, kernel::ImageError> place(const te_text::raster::TextImage& image, std::uint32_t width,
                                                std::uint32_t height, kernel::PixelFormat format,
                                                const te_image::warp::Affine& map, const kernel::Request& request);

// A zero-filled frame of the size and format, stamped with the request's time.
std::expected<kernel::Frame, kernel::ImageError> transparent(std::uint32_t width, std::uint32_t height,
                                                             kernel::PixelFormat format,
                                                             const kernel::Request& request);

// The painted picture placed into a transparent frame of the given size and format.
std::expected<kernel::Frame, kernel::ImageError> present(const te_text::raster::TextImage& image, std::uint32_t width,
                                                         std::uint32_t height, kernel::PixelFormat format,
                                                         const te_image::warp::Affine& map,
                                                         const kernel::Request& request);

// The glyphs a reveal shows of n: all for a reveal that is not a number.
std::uint32_t visible_glyphs(std::uint32_t n, double reveal) noexcept;

// The time since the window start, or the time itself when that cannot be worked out.
kernel::RationalTime local_time(const kernel::RationalTime& time, const kernel::RationalTime& start) noexcept;

// What the three generators share: no inputs, only their own format, and the fields every text
// generator is built from.
class TextGenerator : public kernel::VideoKernel {
 public:
  kernel::NodeId id() const override { return id_; }
  std::uint32_t input_count() const override { return 0; }
  kernel::Formats accepts() const override { return kernel::bit(format_); }
  kernel::PixelFormat produces(std::span<const kernel::PixelFormat>, kernel::Formats) const override {
    return format_;
  }

  const te_text::layout::TextSpec& spec() const { return spec_; }
  double raster() const { return raster_; }

 protected:
  // The construction rule: the version, then the TextSpec's font, then the raster scale.
  std::expected<void, GeneratorRefused> admit(std::string_view kind, kernel::NodeId id, std::uint32_t version,
                                              te_time::range::TimeRange window, te_text::layout::TextSpec spec,
                                              Motion motion, std::uint32_t width, std::uint32_t height,
                                              kernel::PixelFormat format, te_text::fonts::SharedCatalogue catalogue);
  // The time since the window start when the window holds the time; none outside it.
  std::optional<kernel::RationalTime> inside(const kernel::RationalTime& time) const;
  // Whether the frame size is one the image layer makes; text is never laid out for another.
  bool sized() const { return te_image::size::Size::make(width_, height_).has_value(); }
  void feed_window(kernel::Fingerprinter& fp) const;
  void feed_tail(kernel::Fingerprinter& fp) const;  // look, motion, size and format
  std::expected<kernel::Frame, kernel::ImageError> empty(const kernel::Request& request) const {
    return transparent(width_, height_, format_, request);
  }

  te_text::layout::TextSpec spec_;
  Motion motion_;
  kernel::NodeId id_;
  te_time::range::TimeRange window_;
  te_text::fonts::FaceDescription primary_;
  te_text::fonts::SharedCatalogue catalogue_;
  double raster_ = 1.0;
  std::uint32_t width_ = 1, height_ = 1;
  kernel::PixelFormat format_ = kernel::PixelFormat::Rgba32F;
};

}  // namespace te_fx::generators
