#include "bloc/editor/auto_duck.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::bloc::editor {

namespace {

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

double gainAt(double f, const std::vector<DuckRegion>& regions, double r, double d) {
    double g = 1.0;
    for (const auto& [s, e] : regions) {
        double here;
        if (r > 0) {
            if (f <= s - r || f >= e + r) here = 1.0;
            else if (s <= f && f <= e) here = d;
            else if (f < s) here = 1 + (d - 1) * clamp01((f - (s - r)) / r);
            else here = d + (1 - d) * clamp01((f - e) / r);
        } else {
            here = (s <= f && f <= e) ? d : 1.0;
        }
        g = std::min(g, here);
    }
    return g;
}

}  // namespace

std::vector<DuckPoint> buildDuckEnvelope(double L, double r, const std::vector<DuckRegion>& regions, double d) {
    if (regions.empty() || !(L >= 1)) return {};
    if (!(r > 0)) r = 0;
    std::vector<double> frames{0, L};
    for (const auto& [s, e] : regions) {
        for (double f : {s - r, s, e, e + r}) frames.push_back(f);
    }
    std::erase_if(frames, [&](double f) { return !(f >= 0 && f <= L); });
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::vector<DuckPoint> out;
    out.reserve(frames.size());
    for (double f : frames) out.push_back({f, gainAt(f, regions, r, d)});
    return out;
}

}  // namespace talvo::bloc::editor
