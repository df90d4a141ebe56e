/*
 * Works out what the effect row shows and what its buttons do, without any toolkit code.
 * effectCards merges the clip's registered and opaque effects into one ordered list of specs,
 * using cardOf and opaqueCard for the two kinds. addMenuEntries does the same job for the add
 * menu, and runCardAction turns a spec and an action back into a timeline call. A spec carries its
 * effect's index among the registered effects, which links the two directions.
 */
#include "ui/widget/editor/inspector/effect_stack_panel_model.hpp"

#include <algorithm>

#include "bloc/editor/engine_effects.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

be::ClipPlayhead clipPlayhead(const be::TimelineClip& clip, const be::PlaybackState& playback) {
    return be::playheadAt(clip, playback.position, playback.rate);
}

std::string effectTitle(const be::EffectDef* def, const std::string& defId) {
    return def && !def->nameKey.empty() ? be::effectLabel(def->nameKey) : defId;
}

namespace {

EffectCardSpec cardOf(const be::ClipEffectInstance& fx, std::int64_t index, std::size_t count, bool inside) {
    EffectCardSpec c;
    auto def = fx.def();
    c.index = index;
    c.defId = fx.defId;
    c.label = effectTitle(def.get(), fx.defId);
    c.on = fx.enabled;
    c.first = index == 0;
    // With three registered effects, index 2 is the last, as 2 + 1 == 3. Opaque effects do not
    // count.
    c.last = index + 1 == static_cast<std::int64_t>(count);
    c.animated = fx.isAnimated();
    const bool params = def && !def->params.empty();
    c.hasOptions = params;
    c.width = params ? kFxCardWidthWithParams : kFxCardWidthPlain;
    // The curve editor takes precedence over the stabiliser for the foot. Such a card still gets
    // its options button on the first line if it has parameters.
    if (def && def->hasCurveEditor) {
        c.foot = CardFoot::curves;
        c.footEnabled = inside && fx.enabled;
    } else if (def && def->isStabiliser) {
        c.foot = CardFoot::stabilise;
        c.footEnabled = inside && fx.enabled;
    } else {
        c.foot = params ? CardFoot::options : CardFoot::noParameters;
    }
    return c;
}

// Reads only the id and the on flag, each only if it has the expected type. Otherwise the id and
// label stay empty and the card counts as on.
EffectCardSpec opaqueCard(const be::OpaqueEffect& fx) {
    EffectCardSpec c;
    const json::Json* def = fx.json.is_object() ? json::find(fx.json, "def") : nullptr;
    c.defId = def && def->is_string() ? def->get<std::string>() : std::string();
    c.label = c.defId;
    if (const json::Json* on = fx.json.is_object() ? json::find(fx.json, "on") : nullptr; on && on->is_boolean())
        c.on = on->get<bool>();
    c.actionable = false;
    c.first = c.last = true;
    return c;
}

}  // namespace

// Merges the two lists by position. With registered A, B, C and an opaque effect at index 1 the
// row is A, opaque, B, C, where B has position 2 but keeps index 1 for timeline calls.
std::vector<EffectCardSpec> effectCards(const be::TimelineClip& clip, bool inside) {
    std::vector<EffectCardSpec> out;
    const std::size_t total = clip.effects.size() + clip.opaqueEffects.size();
    out.reserve(total);
    std::vector<const be::OpaqueEffect*> opaque;
    for (const auto& o : clip.opaqueEffects) opaque.push_back(&o);
    // Stable, so opaque effects with the same index keep their stored order.
    std::stable_sort(opaque.begin(), opaque.end(), [](auto* a, auto* b) { return a->index < b->index; });
    std::size_t nextOpaque = 0, nextRegistered = 0;
    for (std::size_t position = 0; position < total; ++position) {
        // The second test places an opaque effect whose index lies beyond the row, such as 9 among
        // three, after the registered ones, and keeps the read of clip.effects in range.
        const bool takeOpaque =
            nextOpaque < opaque.size() && (opaque[nextOpaque]->index <= position || nextRegistered >= clip.effects.size());
        EffectCardSpec c = takeOpaque ? opaqueCard(*opaque[nextOpaque++])
                                      : cardOf(clip.effects[nextRegistered], static_cast<std::int64_t>(nextRegistered),
                                               clip.effects.size(), inside);
        if (!takeOpaque) ++nextRegistered;
        c.position = position;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<AddMenuEntry> addMenuEntries(const std::vector<std::shared_ptr<const be::EffectDef>>& defs) {
    std::vector<std::shared_ptr<const be::EffectDef>> sorted;
    for (const auto& d : defs)
        if (d) sorted.push_back(d);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return static_cast<int>(a->category) < static_cast<int>(b->category); });
    std::vector<AddMenuEntry> out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Never before the first entry: categories 0, 0, 2 give two effects, a divider and one
        // effect.
        if (i > 0 && sorted[i]->category != sorted[i - 1]->category) out.push_back({});
        out.push_back({sorted[i], effectTitle(sorted[i].get(), sorted[i]->id)});
    }
    return out;
}

// A move goes one place among the registered effects, so index 1 moves left to 0. The first and
// last flags of the spec keep the target in range.
void runCardAction(be::TimelineCubit& timeline, const std::string& clipId, const EffectCardSpec& card, CardAction action) {
    if (!card.index || !card.actionable) return;
    const std::int64_t i = *card.index;
    switch (action) {
        case CardAction::bypass: timeline.toggleEffectEnabled(clipId, i); break;
        case CardAction::remove: timeline.removeEffect(clipId, i); break;
        case CardAction::moveLeft:
            if (!card.first) timeline.moveEffect(clipId, i, i - 1);
            break;
        case CardAction::moveRight:
            if (!card.last) timeline.moveEffect(clipId, i, i + 1);
            break;
        case CardAction::options:
        case CardAction::curves: break;
    }
}

// No selection and an empty id both give null, without a look at the clip list.
be::Ptr<be::TimelineClip> StackWatch::selected(const be::TimelineState& state) {
    if (!state.selectedId || state.selectedId->empty()) return nullptr;
    return be::byId(*state.clips, *state.selectedId);
}

}  // namespace talvo::ui::editor
