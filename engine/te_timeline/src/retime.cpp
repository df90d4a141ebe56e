/*
 * Maps a time on the timeline to a time in the source, under a constant speed, a freeze or a speed
 * curve. Retime::make converts the model's time map and, for a keyed curve, stores the running
 * area under the speed at the keys. source_at takes the area up to an offset from that table plus
 * one partial segment, so it need not sum the earlier segments again. Curve times are offsets from
 * start_timeline, not timeline times.
 */
#include "te_timeline/retime.hpp"

#include <algorithm>

#include "te_time/numeric.hpp"

namespace te_timeline::retime {

namespace {

std::optional<double> seconds(const RationalTime& t) {
    auto s = t.as_seconds();
    if (!s) return std::nullopt;
    return static_cast<double>(s->num()) / static_cast<double>(s->den());
}

double value_at(const Animated<double>& curve, const RationalTime& t) { return curve.sample(t); }

}  // namespace

// Approximates the area under the curve from a to b by Simpson's rule, which is exact for
// polynomials up to degree three. An empty or reversed interval gives 0, and so does a time that
// cannot be converted, since there is no error channel here.
double simpson(const Animated<double>& curve, const RationalTime& a, const RationalTime& b) {
    auto d = b.checked_sub(a);
    if (!d) return 0.0;
    if (!a.as_seconds() || !b.as_seconds()) return 0.0;
    auto w = seconds(*d);
    if (!w) return 0.0;
    if (!(*w > 0.0)) return 0.0;
    RationalTime m = a;
    // The midpoint is found in whole ticks at twice the common rate, so that halving loses
    // nothing. For ticks 0 and 3 at rate 24, rate 48 gives 0 and 6, and the middle is tick 3; at
    // rate 24 it would be cut from 1.5 to 1. If a step fails, m stays at a.
    auto lcm = a.rate.lcm_with(b.rate);
    if (lcm) {
        auto r = lcm->checked_mul(Rational::constant(2, 1));
        if (r && r->num() > 0) {
            auto ar = a.rescaled_to(*r);
            auto br = b.rescaled_to(*r);
            if (ar && br) {
                // The sum of two 64-bit tick counts can overflow 64 bits, so it is widened before
                // halving.
                __int128 sum = static_cast<__int128>(ar->ticks) + br->ticks;
                m = RationalTime{static_cast<std::int64_t>(sum / 2), *r};
            }
        }
    }
    double fa = value_at(curve, a), fm = value_at(curve, m), fb = value_at(curve, b);
    return ((4 * fm + fa) + fb) * (*w / 6);
}

// Gives the signed area under the speed curve, measured from the first key, in seconds of source.
// The prefix must be sorted by time, because the search below is binary. An empty prefix stands
// for a static curve, whose area is measured from 0 as time multiplied by value.
std::expected<double, error::TimelineError> integral(const Animated<double>& curve,
                                                     const std::vector<std::pair<RationalTime, double>>& prefix,
                                                     const RationalTime& x) {
    auto secs = [](const RationalTime& t) -> std::expected<double, error::TimelineError> {
        auto s = t.as_seconds();
        if (!s) return std::unexpected(error::TimelineError(s.error()));
        return static_cast<double>(s->num()) / static_cast<double>(s->den());
    };
    if (prefix.empty()) {
        auto xs = secs(x);
        if (!xs) return xs;
        return *xs * value_at(curve, x);
    }
    const auto& first = prefix.front();
    // Before the first key its value is held, and the negative distance makes the area negative:
    // with a first key at 2 s and value 1.5, x = 0 gives -2 * 1.5 = -3.
    if (x <= first.first) {
        auto d = x.checked_sub(first.first);
        if (!d) return std::unexpected(error::TimelineError(d.error()));
        auto ds = secs(*d);
        if (!ds) return ds;
        return *ds * value_at(curve, first.first);
    }
    const auto& last = prefix.back();
    if (x >= last.first) {
        auto d = x.checked_sub(last.first);
        if (!d) return std::unexpected(error::TimelineError(d.error()));
        auto ds = secs(*d);
        if (!ds) return ds;
        return last.second + *ds * value_at(curve, last.first);
    }
    // Last entry at or before x.
    auto it = std::upper_bound(prefix.begin(), prefix.end(), x,
                               [](const RationalTime& t, const std::pair<RationalTime, double>& e) { return t < e.first; });
    // The branches above leave x strictly between the first and last keys. With keys at 0, 1 and 2
    // s, x = 1.5 finds index 2 and steps back to 1, so the stored sum at 1 s is extended by the
    // area from 1 to 1.5 s.
    std::size_t i = static_cast<std::size_t>(it - prefix.begin());
    i = i == 0 ? 0 : i - 1;
    return simpson(curve, prefix[i].first, x) + prefix[i].second;
}

Retime Retime::make(const model::TimeMap& map, RationalTime start_timeline, RationalTime start_source,
                    Rational source_rate) {
    Retime r{start_timeline, start_source, source_rate, mapping::Freeze{}};
    if (const auto* c = std::get_if<model::time_map::Constant>(&map)) {
        r.mapping = mapping::Constant{c->speed};
    } else if (const auto* f = std::get_if<model::time_map::Freeze>(&map)) {
        // A freeze shows the time held in the map, so the start_source argument is dropped.
        r.start_source = f->at;
        r.mapping = mapping::Freeze{};
    } else {
        const auto& ramp = std::get<model::time_map::Ramp>(map);
        mapping::Ramp m{ramp.curve, {}};
        if (const auto* curve = ramp.curve.curve()) {
            const auto& k = curve->keys();
            m.prefix.reserve(k.size());
            double sum = 0.0;
            // Entry i holds the area from key 0 to key i, hence the leading 0. A keyed curve must
            // have at least one key for k[0] to exist.
            m.prefix.emplace_back(k[0].at, 0.0);
            for (std::size_t i = 1; i < k.size(); ++i) {
                sum = sum + simpson(ramp.curve, k[i - 1].at, k[i].at);
                m.prefix.emplace_back(k[i].at, sum);
            }
        }
        r.mapping = std::move(m);
    }
    return r;
}

std::expected<RationalTime, error::TimelineError> Retime::source_at(const RationalTime& t) const {
    auto e = t.checked_sub(start_timeline);
    if (!e) return std::unexpected(error::TimelineError(e.error()));
    if (const auto* c = std::get_if<mapping::Constant>(&mapping)) {
        auto o = e->scaled_by_rounded(c->speed, te_time::time::Rounding::Nearest);
        if (!o) return std::unexpected(error::TimelineError(o.error()));
        auto s = start_source.checked_add(*o);
        if (!s) return std::unexpected(error::TimelineError(s.error()));
        return *s;
    }
    if (std::holds_alternative<mapping::Freeze>(mapping)) return start_source;
    const auto& ramp = std::get<mapping::Ramp>(mapping);
    auto ie = integral(ramp.curve, ramp.prefix, *e);
    if (!ie) return std::unexpected(ie.error());
    // The area is measured from the first key, which may not lie at offset 0, so the area at 0 is
    // subtracted. With a first key at 2 s and value 1.5, offset 2 s gives 0 - (-3) = 3 s of
    // source, and offset 0 lands exactly on start_source.
    RationalTime z{0, e->rate};
    auto i0 = integral(ramp.curve, ramp.prefix, z);
    if (!i0) return std::unexpected(i0.error());
    if (source_rate.num() <= 0) return std::unexpected(error::TimelineError(te_time::time::TimeError::NonPositiveRate));
    // Seconds of source become ticks at the source rate: an area of 1.5 at rate 30/1 is 45 ticks.
    // Rounding happens once, on the final total, so errors do not build up from key to key.
    double x = (static_cast<double>(source_rate.num()) / static_cast<double>(source_rate.den())) * (*ie - *i0);
    std::int64_t ticks = te_time::numeric::round_half_away<std::int64_t>(x);
    auto s = start_source.checked_add(RationalTime{ticks, source_rate});
    if (!s) return std::unexpected(error::TimelineError(s.error()));
    return *s;
}

// Samples the curve at the same offset that source_at integrates to. A failed subtraction reads as
// speed 0, because the return type cannot carry an error.
double Retime::speed_at(const RationalTime& t) const {
    if (const auto* c = std::get_if<mapping::Constant>(&mapping)) {
        return static_cast<double>(c->speed.num()) / static_cast<double>(c->speed.den());
    }
    if (std::holds_alternative<mapping::Freeze>(mapping)) return 0.0;
    auto e = t.checked_sub(start_timeline);
    if (!e) return 0.0;
    return std::get<mapping::Ramp>(mapping).curve.sample(*e);
}

// The tags keep the kinds apart, so a freeze differs from a constant speed of 0. The prefix is
// left out because it is derived from the curve.
void Retime::fingerprint(te_types::fingerprint::Fingerprinter& fp) const {
    fp.tag("retime");
    fp.i64(start_source.ticks).i64(start_source.rate.num()).i64(start_source.rate.den());
    if (const auto* c = std::get_if<mapping::Constant>(&mapping)) {
        fp.tag("constant").i64(c->speed.num()).i64(c->speed.den());
    } else if (std::holds_alternative<mapping::Freeze>(mapping)) {
        fp.tag("freeze");
    } else {
        fp.tag("ramp");
        std::get<mapping::Ramp>(mapping).curve.fingerprint(fp);
    }
}

std::string debug(const Mapping& m) {
    if (const auto* c = std::get_if<mapping::Constant>(&m)) return "Constant(" + te_time::rational::to_string(c->speed) + ")";
    if (std::holds_alternative<mapping::Freeze>(m)) return "Freeze";
    const auto& r = std::get<mapping::Ramp>(m);
    return "Ramp { curve: " + std::string(r.curve.is_static() ? "Static" : "Curve") +
           ", prefix: " + std::to_string(r.prefix.size()) + " entries }";
}

std::string debug(const Retime& r) {
    return "Retime { start_timeline: " + te_time::time::to_string(r.start_timeline) +
           ", start_source: " + te_time::time::to_string(r.start_source) +
           ", source_rate: " + te_time::rational::to_string(r.source_rate) + ", mapping: " + debug(r.mapping) + " }";
}

}  // namespace te_timeline::retime
