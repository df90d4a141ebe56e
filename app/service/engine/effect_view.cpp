#include "service/engine/effect_view.hpp"

namespace talvo::service::engine {

using namespace talvo::json;

std::vector<const Json*> EffectView::params() const {
    std::vector<const Json*> out;
    const Json* list = find(raw_, "params");
    if (!list) return out;
    Path lp = kRoot.child("params");
    requireArray(*list, lp);
    for (std::size_t i = 0; i < list->size(); ++i) out.push_back(&requireObject((*list)[i], lp.item(i)));
    return out;
}

std::optional<Json> EffectView::value(std::string_view name) const {
    for (const Json* p : params()) {
        auto n = p->find("name");
        if (n == p->end() || !n->is_string() || n->get_ref<const std::string&>() != name) continue;
        const Json* v = find(*p, "value");
        if (!v) return std::nullopt;
        return requireObject(*v, kRoot.child("params").child("value"));
    }
    return std::nullopt;
}

bool EffectView::enabled() const { return optBool(raw_, "enabled", kRoot, true); }

}  // namespace talvo::service::engine
