/*
 * Gives parameters a restricted id, a value of one of ten kinds that may be animated, and a map
 * whose order is part of its content. Raw text becomes a ParamId through make, and a Value carries
 * its kind as the index of the variant alternative it holds. A ParamMap pairs ids with animated
 * values, and shifted moves those values in time. Shifting works on a copy with checked arithmetic
 * and rebuilds the curve, so the input stays as it was when a step fails.
 */
#pragma once
// Parameter ids, values and ordered parameter maps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "te_image/generator.hpp"
#include "te_time/time.hpp"
#include "te_timeline/error.hpp"
#include "te_types/anim.hpp"
#include "te_types/content.hpp"

namespace te_timeline::param {

using te_time::time::RationalTime;

inline constexpr std::size_t max_param_id_bytes = 64;
inline constexpr std::size_t max_params = 1024;

// 1 to 64 bytes of [a-z0-9._].
class ParamId {
public:
    static std::expected<ParamId, error::TimelineError> make(std::string text);

    const std::string& str() const { return text_; }
    friend bool operator==(const ParamId&, const ParamId&) = default;
    // Byte order of the text, so "a.10" sorts before "a.2"; it has no bearing on the order inside
    // a ParamMap.
    friend auto operator<=>(const ParamId&, const ParamId&) = default;

private:
    explicit ParamId(std::string t) : text_(std::move(t)) {}
    std::string text_;
};

using Vec2 = te_types::anim::Point2;
using Vec3 = te_types::anim::Point3;
using Point = te_types::anim::Point2;

// The positions matter because Value::kind casts the variant index straight to this enum: a
// RationalTime is alternative 8 and so reads as Time. Move or add an enumerator only together with
// the alternative in Value::Data and the index in its factory.
enum class ValueKind : std::uint8_t { Bool, Integer, Scalar, Vec2, Vec3, Points, Colour, Text, Time, Asset };

// One parameter value; the alternatives follow ValueKind's order.
struct Value {
    using Data = std::variant<bool, std::int64_t, double, Vec2, Vec3, std::vector<Point>,
                              te_image::generator::Rgba, std::string, RationalTime,
                              te_types::content::ContentHash>;
    Data data;

    // The factories name the alternative by number, so no implicit conversion picks the slot:
    // integer(1) lands in alternative 1, not in bool or double.
    static Value boolean(bool v) { return Value{Data(std::in_place_index<0>, v)}; }
    static Value integer(std::int64_t v) { return Value{Data(std::in_place_index<1>, v)}; }
    static Value scalar(double v) { return Value{Data(std::in_place_index<2>, v)}; }
    static Value vec2(Vec2 v) { return Value{Data(std::in_place_index<3>, v)}; }
    static Value vec3(Vec3 v) { return Value{Data(std::in_place_index<4>, v)}; }
    static Value points(std::vector<Point> v) { return Value{Data(std::in_place_index<5>, std::move(v))}; }
    static Value colour(te_image::generator::Rgba v) { return Value{Data(std::in_place_index<6>, v)}; }
    static Value text(std::string v) { return Value{Data(std::in_place_index<7>, std::move(v))}; }
    static Value time(RationalTime v) { return Value{Data(std::in_place_index<8>, v)}; }
    static Value asset(te_types::content::ContentHash v) { return Value{Data(std::in_place_index<9>, v)}; }

    ValueKind kind() const { return static_cast<ValueKind>(data.index()); }

    // Floats by IEEE equality (NaN never equal, 0 == -0), times as instants, texts and digests by bytes.
    friend bool operator==(const Value& a, const Value& b);
};

using AnimatedValue = te_types::anim::Animated<Value>;

struct ParamEntry {
    ParamId id;
    AnimatedValue value;
    friend bool operator==(const ParamEntry&, const ParamEntry&) = default;
};

// Entries in the order their ids were first set.
class ParamMap {
public:
    ParamMap() = default;

    // The live vector, not a copy: pointers and iterators into it can go stale once set or clear
    // moves its elements.
    const std::vector<ParamEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const AnimatedValue* get(const ParamId& id) const;
    // Replaces in place (previous value returned) or adds at `at` (the end when none or past it); a new id
    // beyond 1024 entries is refused.
    std::expected<std::optional<AnimatedValue>, error::TimelineError> set(const ParamId& id, AnimatedValue value,
                                                                         std::optional<std::size_t> at = std::nullopt);
    std::optional<AnimatedValue> clear(const ParamId& id);
    // Taken before clear, the position can be given back to set as `at`: with a, b, c, index 1
    // returns b between a and c.
    std::optional<std::size_t> index_of(const ParamId& id) const;

    // Inside member functions this name hides the free shifted template, which needs qualifying
    // there.
    std::expected<ParamMap, error::TimelineError> shifted(const RationalTime& offset) const;

    // Order counts: the same entries as a, b and as b, a are unequal.
    friend bool operator==(const ParamMap&, const ParamMap&) = default;

private:
    std::vector<ParamEntry> entries_;
};

namespace detail {
// Convert the time and curve layers' errors, so that shifted reports one error type whichever step
// fails.
error::TimelineError shift_time_error(te_time::time::TimeError e);
error::TimelineError shift_curve_error(const te_types::anim::CurveError& e);
}  // namespace detail

// Every keyframe moved by offset; a static value is copied. A complete copy or an error.
template <class T>
std::expected<te_types::anim::Animated<T>, error::TimelineError> shifted(const te_types::anim::Animated<T>& value,
                                                                          const RationalTime& offset) {
    const auto* curve = value.curve();
    if (!curve) return value;
    // A copy, so a failure on a later key drops the half-moved list and leaves value alone.
    std::vector<te_types::anim::Keyframe<T>> keys = curve->keys();
    for (auto& k : keys) {
        // With offset 3 s, keys at 0 s and 2 s move to 3 s and 5 s.
        auto t = k.at.checked_add(offset);
        if (!t) return std::unexpected(detail::shift_time_error(t.error()));
        k.at = *t;
    }
    auto c = te_types::anim::Curve<T>::make(std::move(keys));
    if (!c) return std::unexpected(detail::shift_curve_error(c.error()));
    return te_types::anim::Animated<T>(std::move(*c));
}

}  // namespace te_timeline::param
