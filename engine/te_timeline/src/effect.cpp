/*
 * Validates effect kind ids, converts mask operations to and from their text keys, and implements
 * the edits, time shifts and comparison of effects. A shift runs downwards: a stack shifts each
 * instance, and an instance shifts its parameters and then its mask. Each level works on a copy
 * and passes the first error up, so the source object is unchanged on failure. The stack is
 * ordered and insert keeps its ids unique, which lets lookups stop at the first match.
 */
#include "te_timeline/effect.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_timeline::effect {

using te_timeline::detail::bad_text;
using te_timeline::detail::too_large;

std::expected<EffectKindId, error::TimelineError> EffectKindId::make(std::string text) {
    if (text.empty()) return std::unexpected(bad_text(messages::why_effect_kind_empty, 0));
    // The limit counts bytes, and a text of exactly that length passes. Checking it first bounds
    // the work of the decoding loop.
    if (text.size() > max_effect_kind_bytes) {
        return std::unexpected(too_large(messages::what_effect_kind, text.size(), max_effect_kind_bytes));
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decode moves pos forward, so the start of the character is kept for the error below.
        std::size_t at = pos;
        auto cp = te_types::utf8::decode(text, pos);
        // The cast keeps a byte such as 0xFF at 255; where char is signed it would otherwise
        // become a negative number.
        if (!cp) return std::unexpected(bad_text(messages::why_bad_utf8, static_cast<unsigned char>(text[at])));
        char32_t c = *cp;
        // Upper case is refused, not folded: "Blur" fails at its first character and reports 66.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '-';
        if (!ok) return std::unexpected(bad_text(messages::why_effect_kind_char, static_cast<std::uint32_t>(c)));
    }
    return EffectKindId(std::move(text));
}

// The last branch takes whatever type remains and reads its kind field, so a new alternative
// without one fails to compile here.
std::string debug_text(const MissingCapability& m) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, missing::Gpu>) return "Gpu";
            else if constexpr (std::is_same_v<T, missing::Plugin>) return "Plugin { id: " + v.id + " }";
            else if constexpr (std::is_same_v<T, missing::ModelWeights>) return "ModelWeights { model: " + v.model + " }";
            else if constexpr (std::is_same_v<T, missing::Encoder>) return "Encoder { codec: " + v.codec + " }";
            else return "Analysis { kind: " + v.kind + " }";
        },
        m);
}

// Must accept exactly the strings that mask_op_key produces, so that a key converts back to its
// operation. Other spellings give nullopt.
std::optional<MaskOp> mask_op_from_key(std::string_view key) {
    if (key == "add") return MaskOp::Add;
    if (key == "subtract") return MaskOp::Subtract;
    if (key == "intersect") return MaskOp::Intersect;
    return std::nullopt;
}

// The return after the switch covers a value that is none of the enumerators.
std::string_view mask_op_key(MaskOp op) {
    switch (op) {
        case MaskOp::Add: return "add";
        case MaskOp::Subtract: return "subtract";
        case MaskOp::Intersect: return "intersect";
    }
    return "add";
}

// Returns from the enclosing function on error, so use it only where the return type is a
// std::expected with a matching error. The expression is fully evaluated before dst is assigned,
// so dst may also appear in it, as in r->centre below.
#define TE_TRY_SHIFT(dst, expr)                               \
    do {                                                      \
        auto r_ = (expr);                                     \
        if (!r_) return std::unexpected(std::move(r_.error())); \
        dst = std::move(*r_);                                 \
    } while (0)

// Besides feather and opacity, only the rectangles and ellipses of a Shapes source are shifted.
// Any other source or shape is copied as it is.
std::expected<EffectMask, error::TimelineError> EffectMask::shifted(const RationalTime& offset) const {
    EffectMask out = *this;
    TE_TRY_SHIFT(out.feather, param::shifted(feather, offset));
    TE_TRY_SHIFT(out.opacity, param::shifted(opacity, offset));
    if (auto* shapes = std::get_if<Shapes>(&out.source)) {
        for (auto& step : shapes->steps) {
            if (auto* r = std::get_if<RectShape>(&step.shape)) {
                TE_TRY_SHIFT(r->centre, param::shifted(r->centre, offset));
                TE_TRY_SHIFT(r->size, param::shifted(r->size, offset));
                TE_TRY_SHIFT(r->rotation, param::shifted(r->rotation, offset));
                TE_TRY_SHIFT(r->corner, param::shifted(r->corner, offset));
            } else if (auto* e = std::get_if<EllipseShape>(&step.shape)) {
                TE_TRY_SHIFT(e->centre, param::shifted(e->centre, offset));
                TE_TRY_SHIFT(e->size, param::shifted(e->size, offset));
                TE_TRY_SHIFT(e->rotation, param::shifted(e->rotation, offset));
            }
        }
    }
    return out;
}

// The version is stamped only when the set succeeds, so a refused value does not make the effect
// look changed.
std::expected<std::optional<param::AnimatedValue>, error::TimelineError> EffectInstance::set_param(
    const param::ParamId& id, param::AnimatedValue value, Revision revision, std::optional<std::size_t> at) {
    auto r = params.set(id, std::move(value), at);
    if (r) version = revision;
    return r;
}

// Passing nullopt clears the reason. The version is stamped either way, even if the reason stays
// the same.
void EffectInstance::set_inactive(std::optional<MissingCapability> reason, Revision revision) {
    inactive = std::move(reason);
    version = revision;
}

// The id, kind, enabled flag and version are copied unchanged; only the parameters and a mask, if
// there is one, are shifted.
std::expected<EffectInstance, error::TimelineError> EffectInstance::shifted(const RationalTime& offset) const {
    EffectInstance out = *this;
    TE_TRY_SHIFT(out.params, params.shifted(offset));
    if (mask) {
        auto m = mask->shifted(offset);
        if (!m) return std::unexpected(m.error());
        out.mask = std::move(*m);
    }
    return out;
}

// Both checks run before the stack is touched. An index past the end is clamped, so index 9 in a
// stack of 3 appends at 3, and the position actually used is returned.
std::expected<std::size_t, error::TimelineError> EffectStack::insert(std::size_t index, EffectInstance instance) {
    if (effects_.size() >= max_stack_effects) {
        return std::unexpected(too_large(messages::what_effects, effects_.size() + 1, max_stack_effects));
    }
    if (find(instance.id)) return std::unexpected(te_timeline::detail::already_exists(te_timeline::detail::ref(instance.id)));
    std::size_t at = std::min(index, effects_.size());
    effects_.insert(effects_.begin() + static_cast<std::ptrdiff_t>(at), std::move(instance));
    return at;
}

// The instance is moved out before erase destroys its slot. The index goes with it, so passing
// both to insert puts the effect back in place if the stack has not changed since.
std::optional<RemovedEffect> EffectStack::remove(const te_types::id::EffectId& id) {
    for (std::size_t i = 0; i < effects_.size(); ++i) {
        if (effects_[i].id == id) {
            RemovedEffect r{i, std::move(effects_[i])};
            effects_.erase(effects_.begin() + static_cast<std::ptrdiff_t>(i));
            return r;
        }
    }
    return std::nullopt;
}

// The pointer refers into the stack's own storage, so an insert or remove may invalidate it. Do
// not change the id through it, as insert checks uniqueness only on entry.
EffectInstance* EffectStack::find_mut(const te_types::id::EffectId& id) {
    for (auto& e : effects_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

const EffectInstance* EffectStack::find(const te_types::id::EffectId& id) const {
    for (const auto& e : effects_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Appends directly instead of calling insert, since the source stack already meets the size limit
// and has unique ids.
std::expected<EffectStack, error::TimelineError> EffectStack::shifted(const RationalTime& offset) const {
    EffectStack out;
    out.effects_.reserve(effects_.size());
    for (const auto& e : effects_) {
        auto s = e.shifted(offset);
        if (!s) return std::unexpected(s.error());
        out.effects_.push_back(std::move(*s));
    }
    return out;
}

namespace {

bool same_interp(const te_types::anim::Interp& a, const te_types::anim::Interp& b) { return a == b; }

// A static value never equals a curve, even one whose keys all hold that value. Past the static
// check both sides are curves, so curve() can be dereferenced; their keys must then match exactly,
// in order and without tolerance.
bool same_animated(const param::AnimatedValue& a, const param::AnimatedValue& b) {
    const auto* sa = a.static_value();
    const auto* sb = b.static_value();
    if (sa || sb) return sa && sb && *sa == *sb;
    const auto& ka = a.curve()->keys();
    const auto& kb = b.curve()->keys();
    if (ka.size() != kb.size()) return false;
    for (std::size_t i = 0; i < ka.size(); ++i) {
        if (!(ka[i].at == kb[i].at) || !(ka[i].value == kb[i].value) || !same_interp(ka[i].interp, kb[i].interp)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Asks whether this stack, shifted by the offset, matches the other as it stands, so swapping the
// two changes the question. The version stamp is not compared, so edits at different revisions do
// not matter by themselves.
std::expected<bool, error::TimelineError> EffectStack::describes_the_same(const EffectStack& other,
                                                                          const RationalTime& offset) const {
    if (effects_.size() != other.effects_.size()) return false;
    for (std::size_t i = 0; i < effects_.size(); ++i) {
        const auto& a = effects_[i];
        const auto& b = other.effects_[i];
        // These plain comparisons come before the shift, which copies the whole instance.
        if (!(a.id == b.id) || !(a.kind == b.kind) || a.effect_version != b.effect_version || a.enabled != b.enabled) {
            return false;
        }
        auto shifted_a = a.shifted(offset);
        // A failed shift is an error, not a mismatch, but an earlier difference returns false
        // before it is reached.
        if (!shifted_a) return std::unexpected(shifted_a.error());
        const auto& pa = shifted_a->params.entries();
        const auto& pb = b.params.entries();
        if (pa.size() != pb.size()) return false;
        // Parameters are paired by position, so the same entries in a different order count as
        // different.
        for (std::size_t j = 0; j < pa.size(); ++j) {
            if (!(pa[j].id == pb[j].id) || !same_animated(pa[j].value, pb[j].value)) return false;
        }
    }
    return true;
}

}  // namespace te_timeline::effect
