/*
 * Walks an effect's JSON and checks each shape on the way, so a wrong type is reported with the
 * path of the entry that has it. The lookup by name stops at the first match and leaves later
 * entries unchecked, while params() checks the whole list.
 */
#include "service/engine/effect_view.hpp"

namespace talvo::service::engine {

using namespace talvo::json;

std::optional<Json> parameterValue(const Json& object, std::string_view name) {
    const Json* list = find(object, "params");
    if (!list) return std::nullopt;
    const Path listAt = kRoot.child("params");
    requireArray(*list, listAt);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Path itemAt = listAt.item(i);
        const Json& p = requireObject((*list)[i], itemAt);
        if (optText(p, "name", itemAt) != name) continue;
        const Json* v = find(p, "value");
        if (!v) return std::nullopt;
        return requireObject(*v, itemAt.child("value"));
    }
    return std::nullopt;
}

std::vector<const Json*> EffectView::params() const {
    std::vector<const Json*> out;
    const Json* list = find(raw_, "params");
    if (!list) return out;
    Path lp = kRoot.child("params");
    requireArray(*list, lp);
    // The pointers lead into raw_, so they are good only while this view exists and is not
    // assigned to.
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(&requireObject((*list)[i], lp.item(i)));
    return out;
}

std::optional<Json> EffectView::value(std::string_view name) const { return parameterValue(raw_, name); }

bool EffectView::enabled() const { return optBool(raw_, "enabled", kRoot, true); }

}  // namespace talvo::service::engine
