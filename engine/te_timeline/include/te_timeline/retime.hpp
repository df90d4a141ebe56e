#pragma once
// A clip's time map, precomputed for one placement: which media instant plays at a timeline instant.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/model.hpp"
#include "te_types/anim.hpp"
#include "te_types/fingerprint.hpp"

namespace te_timeline::retime {

using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::anim::Animated;

namespace mapping {
struct Constant {
    Rational speed;
    friend bool operator==(const Constant&, const Constant&) = default;
};
struct Freeze {
    friend bool operator==(const Freeze&, const Freeze&) = default;
};
struct Ramp {
    Animated<double> curve;
    // Per keyframe: its time and the integral of speed from the first keyframe, in seconds.
    std::vector<std::pair<RationalTime, double>> prefix;
};
}  // namespace mapping

using Mapping = std::variant<mapping::Constant, mapping::Freeze, mapping::Ramp>;

// Immutable after construction; queries allocate nothing.
struct Retime {
    RationalTime start_timeline;
    RationalTime start_source;
    Rational source_rate;
    Mapping mapping;

    static Retime make(const model::TimeMap& map, RationalTime start_timeline, RationalTime start_source,
                       Rational source_rate);

    std::expected<RationalTime, error::TimelineError> source_at(const RationalTime& t) const;
    double speed_at(const RationalTime& t) const;
    void fingerprint(te_types::fingerprint::Fingerprinter& fp) const;
};

// One Simpson panel of the speed curve over [a, b], in seconds; 0 where the time arithmetic fails.
double simpson(const Animated<double>& curve, const RationalTime& a, const RationalTime& b);
// The integral of speed from the first keyframe to x, in seconds.
std::expected<double, error::TimelineError> integral(const Animated<double>& curve,
                                                     const std::vector<std::pair<RationalTime, double>>& prefix,
                                                     const RationalTime& x);

// "Retime { start_timeline: .., start_source: .., source_rate: .., mapping: Constant(2/1) }"
std::string debug(const Retime& r);
std::string debug(const Mapping& m);

}  // namespace te_timeline::retime
