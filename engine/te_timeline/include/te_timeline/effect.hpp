/*
 * Holds the effects of a timeline item as plain values: an ordered stack of instances, each with a
 * kind, animated parameters, an optional mask and the Revision of its last change. The stack, the
 * instance and the mask share one operation, shifted, which is const and returns a new value, so a
 * failed shift leaves the original as it was. An instance that cannot be rendered stays in the
 * stack with its reason recorded. Calls that can fail report through std::expected and do not
 * throw a TimelineError.
 */
#pragma once
// Effect instances, their stacks and masks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "te_time/time.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/param.hpp"
#include "te_timeline/version.hpp"
#include "te_types/anim.hpp"
#include "te_types/id.hpp"

namespace te_timeline::effect {

using te_time::time::RationalTime;
using te_types::anim::Animated;
using version::Revision;

// Counted in bytes, which equals the character count here because an accepted id is plain ASCII.
inline constexpr std::size_t max_effect_kind_bytes = 128;
inline constexpr std::size_t max_stack_effects = 256;
inline constexpr std::size_t max_mask_steps = 1024;

// 1 to 128 bytes of [a-z0-9._:-], such as "talvo.colour.curves".
class EffectKindId {
public:
    // The constructor from text is private, so outside code can turn a string into an id only here
    // and must handle the error.
    static std::expected<EffectKindId, error::TimelineError> make(std::string text);

    const std::string& str() const { return text_; }
    friend bool operator==(const EffectKindId&, const EffectKindId&) = default;

private:
    explicit EffectKindId(std::string t) : text_(std::move(t)) {}
    std::string text_;
};

// Why an effect instance is kept but not rendered.
namespace missing {
// Has no fields, so two Gpu values are equal. The variant compares the case before the text, so a
// Plugin and an Encoder holding the same string still differ.
struct Gpu {
    friend bool operator==(const Gpu&, const Gpu&) = default;
};
struct Plugin {
    std::string id;
    friend bool operator==(const Plugin&, const Plugin&) = default;
};
struct ModelWeights {
    std::string model;
    friend bool operator==(const ModelWeights&, const ModelWeights&) = default;
};
struct Encoder {
    std::string codec;
    friend bool operator==(const Encoder&, const Encoder&) = default;
};
struct Analysis {
    std::string kind;
    friend bool operator==(const Analysis&, const Analysis&) = default;
};
}  // namespace missing

using MissingCapability = std::variant<missing::Gpu, missing::Plugin, missing::ModelWeights, missing::Encoder,
                                       missing::Analysis>;

// "Gpu", "Plugin { id: .. }", ...
std::string debug_text(const MissingCapability& m);

using Pair = te_types::anim::Point2;

// These are plain numbers, not Animated curves, so a qualifier holds still over time while the
// feather and opacity of its mask can move.
struct Qualifier {
    Pair hue{0, 0};
    Pair sat{0, 0};
    Pair lum{0, 0};
    double hue_soft = 0;
    double sat_soft = 0;
    double lum_soft = 0;
    friend bool operator==(const Qualifier&, const Qualifier&) = default;
};

struct AlphaSource {
    friend bool operator==(const AlphaSource&, const AlphaSource&) = default;
};

enum class MaskOp : std::uint8_t { Add, Subtract, Intersect };
std::optional<MaskOp> mask_op_from_key(std::string_view key);
std::string_view mask_op_key(MaskOp op);

struct RectShape {
    Animated<Pair> centre;
    Animated<Pair> size;
    Animated<double> rotation;
    Animated<double> corner;
    friend bool operator==(const RectShape&, const RectShape&) = default;
};

struct EllipseShape {
    Animated<Pair> centre;
    Animated<Pair> size;
    Animated<double> rotation;
    friend bool operator==(const EllipseShape&, const EllipseShape&) = default;
};

// Unlike the centre and size of the other two shapes, the points are not Animated, so a polygon
// keeps one outline for its whole duration.
struct PolygonShape {
    std::vector<Pair> points;
    friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
};

using MaskShape = std::variant<RectShape, EllipseShape, PolygonShape>;

struct MaskStep {
    MaskOp op = MaskOp::Add;
    MaskShape shape;
    friend bool operator==(const MaskStep&, const MaskStep&) = default;
};

struct Shapes {
    std::vector<MaskStep> steps;  // at most 1024
    friend bool operator==(const Shapes&, const Shapes&) = default;
};

using MaskSource = std::variant<Qualifier, AlphaSource, Shapes>;

struct EffectMask {
    MaskSource source;
    Animated<double> feather = Animated<double>::fixed(0.0);
    bool invert = false;
    Animated<double> opacity = Animated<double>::fixed(1.0);

    std::expected<EffectMask, error::TimelineError> shifted(const RationalTime& offset) const;
    friend bool operator==(const EffectMask&, const EffectMask&) = default;
};

struct EffectInstance {
    te_types::id::EffectId id;
    EffectKindId kind;
    std::uint32_t effect_version = 0;
    bool enabled = true;
    // Empty when nothing is missing. It is separate from enabled, so recording a missing
    // capability need not overwrite the on/off setting.
    std::optional<MissingCapability> inactive;
    param::ParamMap params;
    std::optional<EffectMask> mask;
    Revision version = 0;

    const param::AnimatedValue* param(const param::ParamId& id) const { return params.get(id); }
    // Three outcomes must be told apart: an error, success holding a value, and success holding an
    // empty optional. Testing only the outer result does not show whether a value came back.
    std::expected<std::optional<param::AnimatedValue>, error::TimelineError> set_param(const param::ParamId& id,
                                                                                      param::AnimatedValue value,
                                                                                      Revision revision,
                                                                                      std::optional<std::size_t> at = std::nullopt);
    void set_inactive(std::optional<MissingCapability> reason, Revision revision);

    std::expected<EffectInstance, error::TimelineError> shifted(const RationalTime& offset) const;
    // Compares every field, version and inactive included, so two instances with the same
    // parameters but different revisions are unequal.
    friend bool operator==(const EffectInstance&, const EffectInstance&) = default;
};

// Keeps the position along with the effect, so passing both to insert can put it back where it
// stood in the order of application.
struct RemovedEffect {
    std::size_t index;
    EffectInstance effect;
};

// Effects in order of application, ids unique within the stack.
class EffectStack {
public:
    EffectStack() = default;

    const std::vector<EffectInstance>& effects() const { return effects_; }
    // Hands out the vector itself, past the checks of insert. The caller must keep ids unique and
    // the count within max_stack_effects.
    std::vector<EffectInstance>& effects_mut() { return effects_; }
    std::size_t size() const { return effects_.size(); }
    bool empty() const { return effects_.empty(); }

    // Position min(index, size) on success.
    std::expected<std::size_t, error::TimelineError> insert(std::size_t index, EffectInstance instance);
    std::optional<RemovedEffect> remove(const te_types::id::EffectId& id);
    // The pointer refers to an element owned by the stack; adding or removing effects can
    // invalidate it, so look it up again after such a change.
    EffectInstance* find_mut(const te_types::id::EffectId& id);
    const EffectInstance* find(const te_types::id::EffectId& id) const;

    std::expected<EffectStack, error::TimelineError> shifted(const RationalTime& offset) const;
    // Same effects once this stack is moved by offset; masks and inactive reasons are not compared.
    std::expected<bool, error::TimelineError> describes_the_same(const EffectStack& other,
                                                                 const RationalTime& offset) const;

    friend bool operator==(const EffectStack&, const EffectStack&) = default;

private:
    std::vector<EffectInstance> effects_;
};

}  // namespace te_timeline::effect
