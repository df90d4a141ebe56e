/*
 * Turns the engine's catalogue into effect definitions and keeps them in one process-wide
 * registry. Installing converts each descriptor and its parameters, then files the result by id;
 * lookups from effect instances read the registry and share ownership of what they get. Labels go
 * through a separately set translator. Neither the registry nor the translator has a lock, so
 * calls that change them must not overlap with other calls here.
 */
#include "bloc/editor/engine_effects.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace talvo::bloc::editor {

using service::engine::EngineCatalog;
using service::engine::ParamDescriptor;

namespace {

// The index maps an id to its position in order, so the two must change together; removing or
// moving an entry of order alone would make lookups return the wrong definition.
struct Registry {
    std::vector<std::shared_ptr<const EffectDef>> order;
    std::unordered_map<std::string, std::size_t> index;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Holds an empty function until one is set, which effectLabel tests before calling.
std::function<std::string(std::string_view)>& translator() {
    static std::function<std::string(std::string_view)> t;
    return t;
}

EffectDef defOf(const service::engine::EffectDescriptor& d) {
    EffectDef def;
    def.id = d.id;
    def.nameKey = d.nameKey;
    def.category = categoryOf(d.id);
    for (const auto& p : d.params) def.params.push_back(detail::paramOf(p));
    // These two flags depend on the exact id, not on anything the descriptor says about itself.
    def.hasCurveEditor = d.id == "talvo.colour.curves";
    def.isStabiliser = d.id == "talvo.geometry.stabilise";
    return def;
}

}  // namespace

namespace detail {

double numberOf(const json::Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_array() && !v.empty() && v[0].is_number()) return v[0].get<double>();
    return 0.0;
}

// Each channel is clamped to 0..1 and rounded to 0..255, so the sum below cannot carry into the
// next channel: [1, 0.5, 0] gives 255, 128, 0 and thus 0xFFFF8000. A channel that is not a number
// counts as 255, and a fourth entry is ignored.
std::uint32_t argbOf(const json::Json& v) {
    if (!v.is_array() || v.size() < 3) return 0xFFFFFFFF;
    std::uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        const auto& e = v[static_cast<std::size_t>(i)];
        if (!e.is_number()) {
            c[i] = 255;
            continue;
        }
        double x = e.get<double>();
        // NaN is handled first, since clamping would not reliably remove it and its conversion to
        // an integer is undefined.
        x = std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), 1.0);
        c[i] = static_cast<std::uint32_t>(std::round(x * 255.0));
    }
    return 0xFF000000u + c[0] * 65536u + c[1] * 256u + c[2];
}

EffectParam paramOf(const ParamDescriptor& d) {
    EffectParam p;
    p.id = d.id;
    p.nameKey = d.nameKey;
    p.type = d.type;
    p.animatable = d.animatable;
    p.isColor = d.type == "colour";
    p.isAsset = d.type == "asset";
    p.min = d.min.value_or(0);
    p.max = d.max.value_or(0);
    p.unit = d.unit.value_or("");
    p.defaultColor = p.isColor && d.defaultValue ? argbOf(*d.defaultValue) : 0xFFFFFFFF;
    // The file filter is the extensions the engine accepts; a unit is a measure, never a file kind.
    if (p.isAsset) p.accepts = d.accepts;
    // The engine lists a choice's options as texts and names its default by text.
    p.choices = d.options;
    // The same condition as EffectParam::isChoice. The default becomes an index: with options low,
    // mid, high and the default "mid" it is 1, and a text not among the options gives 0. A default
    // that is not a text is taken as the index itself.
    if (!p.choices.empty() && !p.isColor && !p.isAsset) {
        p.defaultValue = 0;
        if (d.defaultValue && d.defaultValue->is_string()) {
            auto it = std::find(d.options.begin(), d.options.end(), d.defaultValue->get<std::string>());
            if (it != d.options.end()) p.defaultValue = static_cast<double>(it - d.options.begin());
        } else if (d.defaultValue) {
            p.defaultValue = numberOf(*d.defaultValue);
        }
    } else {
        p.defaultValue = d.defaultValue ? numberOf(*d.defaultValue) : 0.0;
    }
    return p;
}

}  // namespace detail

std::vector<EffectDef> effectsOf(const EngineCatalog& catalog) {
    std::vector<EffectDef> out;
    out.reserve(catalog.effects.size());
    for (const auto& d : catalog.effects) out.push_back(defOf(d));
    return out;
}

// Definitions are replaced, never changed in place, so a pointer handed out earlier stays valid
// and still shows the old definition.
void installEngineEffects(const EngineCatalog& catalog) {
    Registry& r = registry();
    r.order.clear();
    r.index.clear();
    for (auto& def : effectsOf(catalog)) {
        auto shared = std::make_shared<const EffectDef>(std::move(def));
        if (auto it = r.index.find(shared->id); it != r.index.end()) {
            r.order[it->second] = shared;  // a repeated id keeps its place and takes the later definition
        } else {
            // The id and the position are read before the push, which moves the pointer away and
            // lengthens the list.
            r.index.emplace(shared->id, r.order.size());
            r.order.push_back(std::move(shared));
        }
    }
}

// Gives null for an unknown id, which is how readEffects and ClipEffectInstance::fromJson tell
// that a definition is not registered.
std::shared_ptr<const EffectDef> effectDefById(std::string_view id) {
    const Registry& r = registry();
    auto it = r.index.find(std::string(id));
    return it == r.index.end() ? nullptr : r.order[it->second];
}

// Returns a copy of the list, so a caller can go on iterating while a new catalogue is installed.
std::vector<std::shared_ptr<const EffectDef>> installedEffects() { return registry().order; }

// Splits the id at its dots and judges by the last piece first, then by the second. The order
// matters: "talvo.colour.sepia" is stylize because of its last piece, while
// "talvo.geometry.stabilise" falls through to the second and is transform. An id without a dot has
// no second piece and, unless its whole text is one of the names tested, counts as color.
EffectCategory categoryOf(std::string_view id) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = id.find('.', start);
        parts.push_back(id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::string_view second = parts.size() >= 2 ? parts[1] : std::string_view{};
    std::string_view last = parts.back();
    if (last == "greyscale" || last == "sepia" || last == "invert" || last == "grain" || last == "vignette")
        return EffectCategory::stylize;
    if (last == "hue") return EffectCategory::color;
    if (second == "geometry") return EffectCategory::transform;
    if (second == "key") return EffectCategory::key;
    if (second == "spatial") return EffectCategory::blur;
    if (second == "audio") return EffectCategory::audio;
    return EffectCategory::color;
}

std::string effectLabel(std::string_view text) {
    bool key = text.find('.') != std::string_view::npos && text.find(' ') == std::string_view::npos;
    if (key && translator()) return translator()(text);
    return std::string(text);
}

void setEffectLabelTranslator(std::function<std::string(std::string_view)> translate) {
    translator() = std::move(translate);
}

}  // namespace talvo::bloc::editor
