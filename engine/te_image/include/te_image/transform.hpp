#pragma once
// Conversion of pixel values between colour spaces: range, transfer curve, primaries through XYZ.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "te_image/colour.hpp"
#include "te_image/error.hpp"

namespace te_image::frame {
class Frame;
}
namespace te_image::pool {
class FramePool;
}

namespace te_image::transform {

using colour::ColourSpace;
using colour::Primaries;
using colour::SignalRange;
using colour::TransferFunction;
using error::ImageError;

// The per-value form of a transfer function.
struct Curve {
  enum class Kind : std::uint8_t {
    Identity,
    Power,
    SrgbDecode,
    SrgbEncode,
    HlgDecode,
    HlgEncode,
    AcesCctDecode,
    AcesCctEncode,
    Function,
  };
  Kind kind = Kind::Identity;
  float exponent = 1.0f;              // Power only
  float (*function)(float) = nullptr;  // Function only

  static Curve identity() { return {}; }
  static Curve power(float e) { return {Kind::Power, e, nullptr}; }
  static Curve of(Kind k) { return {k, 1.0f, nullptr}; }
  static Curve from_function(float (*f)(float)) { return {Kind::Function, 1.0f, f}; }

  float apply(float x) const;
  // Same results as apply, value by value.
  void apply_slice(std::span<float> values) const;
};

Curve decoder(TransferFunction t);
Curve encoder(TransferFunction t);

// The fast approximations every curve but PQ uses.
float fast_log2(float v);
float fast_exp2(float z);
float fast_pow(float v, float e);

float pq_decode(float x);
float pq_encode(float x);

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Normalised primary matrix: linear RGB of the primaries to XYZ with Y = 1 for white.
Matrix3 rgb_to_xyz(Primaries p);

// Per-worker planar scratch of a frame conversion.
struct Channels {
  std::vector<float> red, green, blue, alpha;
  void resize(std::size_t n) {
    red.resize(n);
    green.resize(n);
    blue.resize(n);
    alpha.resize(n);
  }
};

struct ColourTransform {
  std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  TransferFunction decode = TransferFunction::Srgb;
  TransferFunction encode = TransferFunction::Srgb;
  SignalRange input_range = SignalRange::Full;
  SignalRange output_range = SignalRange::Full;
  bool identity = true;
  bool affine = true;
  bool same_primaries = true;

  static ColourTransform make(const ColourSpace& from, const ColourSpace& to);

  // Whole frame, RGBA formats only; the identity shares the input's storage.
  std::expected<frame::Frame, ImageError> apply(const frame::Frame& frame, const pool::FramePool& pool) const;

  // Straight colour, converted in place; the matrix covers the common length only.
  void apply_channels(std::span<float> red, std::span<float> green, std::span<float> blue) const;
  void channels_with(const Curve& decode_curve, const Curve& encode_curve, std::span<float> red,
                     std::span<float> green, std::span<float> blue) const;

  // One straight pixel, the per-value path of the integer formats.
  void pixel_with(const Curve& decode_curve, const Curve& encode_curve, float& r, float& g, float& b) const;
};

}  // namespace te_image::transform
