#include "bloc/editor/timeline/record_json.hpp"

#include <cmath>

namespace talvo::bloc::editor::timeline {

void take(double& field, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) field = *v;
}

Json pointsJson(const Points& points) {
    Json a = Json::array();
    for (const auto& p : points) a.push_back(Json::array({json::finite(p[0]), json::finite(p[1])}));
    return a;
}

Points readPoints(const Json& value, const Path& at) {
    json::requireArray(value, at);
    Points out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        Path ip = at.item(i);
        const Json& p = json::requireArray(value[i], ip);
        if (p.size() < 2) json::fail(ip, "a point needs two numbers");
        out.push_back({json::number(p[0], ip.item(0)), json::number(p[1], ip.item(1))});
    }
    return out;
}

Json bandsJson(const BandEnvelopes& bands) {
    Json o = Json::object();
    for (const auto& [k, v] : bands) o[k] = pointsJson(v);
    return o;
}

BandEnvelopes readBands(const Json& value, const Path& at) {
    json::requireObject(value, at);
    BandEnvelopes out;
    for (auto it = value.begin(); it != value.end(); ++it) out.set(it.key(), readPoints(*it, at.child(it.key())));
    return out;
}

}  // namespace talvo::bloc::editor::timeline
