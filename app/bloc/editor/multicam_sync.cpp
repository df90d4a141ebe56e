#include "bloc/editor/multicam_sync.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "bloc/editor/analysis_constants.hpp"
#include "bloc/editor/editor_text.hpp"

namespace talvo::bloc::editor {

std::optional<double> parseTimecode(std::string_view text, double fps) {
    if (!(fps > 0)) return std::nullopt;
    const auto tc = trimText(text);
    std::size_t at = 0;
    const auto number = [&](std::size_t least, std::size_t most) -> std::optional<int> {
        std::size_t count = 0;
        int value = 0;
        while (at < tc.size() && count < most && tc[at] >= '0' && tc[at] <= '9') {
            value = value * 10 + (tc[at++] - '0');
            ++count;
        }
        return count >= least ? std::optional<int>(value) : std::nullopt;
    };
    const auto separator = [&](std::string_view allowed) {
        if (at < tc.size() && allowed.find(tc[at]) != std::string_view::npos) {
            ++at;
            return true;
        }
        return false;
    };
    const auto hours = number(1, 2);
    if (!hours || !separator(":")) return std::nullopt;
    const auto minutes = number(2, 2);
    if (!minutes || !separator(":")) return std::nullopt;
    const auto seconds = number(2, 2);
    if (!seconds || !separator(":;.")) return std::nullopt;
    const auto frames = number(1, 3);
    if (!frames || at != tc.size()) return std::nullopt;
    if (*minutes > 59 || *seconds > 59 || !(*frames < std::ceil(fps))) return std::nullopt;
    return *hours * 3600.0 + *minutes * 60.0 + *seconds + *frames / fps;
}

std::vector<double> timecodeSyncOffsets(const std::vector<std::optional<double>>& startTimes) {
    std::optional<double> latest;
    for (const auto& t : startTimes)
        if (t && (!latest || *t > *latest)) latest = t;
    std::vector<double> out;
    out.reserve(startTimes.size());
    for (const auto& t : startTimes) out.push_back(t ? *latest - *t : 0.0);
    return out;
}

std::vector<double> autoSyncOffsets(const std::vector<Envelope>& envelopes) {
    if (envelopes.empty()) return {};
    std::size_t reference = 0;
    for (std::size_t i = 1; i < envelopes.size(); ++i)
        if (envelopes[i].size() > envelopes[reference].size()) reference = i;
    std::vector<double> out(envelopes.size(), 0.0);
    for (std::size_t i = 0; i < envelopes.size(); ++i)
        if (i != reference && envelopes[i].size() > 1)
            out[i] = static_cast<double>(crossCorrelationLag(envelopes[reference], envelopes[i], 0)) * kWindowSec;
    const double least = *std::min_element(out.begin(), out.end());
    for (auto& v : out) v -= least;
    return out;
}

namespace {

constexpr double kFlatLimit = 0.000001;

struct Search {
    std::int64_t lo = 0, hi = -1;  // lags worth trying (an overlap of at least the minimum)
    std::int64_t minOverlap = 0;
};

// The lags whose overlap can reach the minimum, within ±maxLag.
std::optional<Search> searchWindow(const Envelope& a, const Envelope& b, std::int64_t maxLag) {
    if (a.size() < 2 || b.size() < 2) return std::nullopt;
    const auto na = static_cast<std::int64_t>(a.size()), nb = static_cast<std::int64_t>(b.size());
    const std::int64_t m = maxLag < 1 ? std::max(na, nb) : maxLag;
    Search s;
    s.minOverlap = std::max<std::int64_t>(std::min(na, nb) / 4, 8);
    // At lag L the overlap is min(na, nb − L) − max(0, −L), at most nb − L and at most na + L.
    s.lo = std::max(-m, s.minOverlap - na);
    s.hi = std::min(m, nb - s.minOverlap);
    return s;
}

// The score of one lag summed directly over its overlap, or none when it is not scored.
std::optional<double> directScore(const Envelope& a, const Envelope& b, std::int64_t lag, std::int64_t minOverlap) {
    const auto na = static_cast<std::int64_t>(a.size()), nb = static_cast<std::int64_t>(b.size());
    const std::int64_t lo = std::max<std::int64_t>(0, -lag), hi = std::min(na, nb - lag);
    const std::int64_t n = hi - lo;
    if (n < minOverlap) return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
        const double x = a[static_cast<std::size_t>(j)], y = b[static_cast<std::size_t>(j + lag)];
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double dn = static_cast<double>(n);
    const double vx = dn * sxx - sx * sx, vy = dn * syy - sy * sy, limit = dn * dn * kFlatLimit;
    if (!(vx > limit && vy > limit)) return std::nullopt;
    return (dn * sxy - sx * sy) / std::sqrt(vx * vy);
}

// The twiddle factors e^(−2πik/n) for k < n/2, straight from cos and sin so the error stays
// near one unit of rounding per stage.
std::vector<std::complex<double>> twiddles(std::size_t n) {
    std::vector<std::complex<double>> w(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        w[k] = {std::cos(angle), -std::sin(angle)};
    }
    return w;
}

// In-place radix-2 transform of a power-of-two length; `inverse` conjugates the twiddles
// (without the 1/N).
void fft(std::vector<std::complex<double>>& data, const std::vector<std::complex<double>>& twiddle, bool inverse) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, step = n / len;
        for (std::size_t start = 0; start < n; start += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const auto w = inverse ? std::conj(twiddle[k * step]) : twiddle[k * step];
                const auto t = w * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

// Σ_j a[j]·b[j + L] for every lag L, in the real parts at index L (L ≥ 0) or size + L (L < 0),
// by one complex transform of both real inputs together and one inverse, in place.
std::vector<std::complex<double>> correlate(const Envelope& a, const Envelope& b) {
    const std::size_t n = std::bit_ceil(a.size() + b.size() - 1);
    std::vector<std::complex<double>> z(n);
    for (std::size_t i = 0; i < a.size(); ++i) z[i].real(a[i]);
    for (std::size_t i = 0; i < b.size(); ++i) z[i].imag(b[i]);
    const auto w = twiddles(n);
    fft(z, w, false);
    // Bin k and bin n − k hold the two inputs' transforms between them; both products are
    // formed before either bin is overwritten.
    const auto product = [](std::complex<double> zk, std::complex<double> zr) {
        const auto fa = (zk + std::conj(zr)) * 0.5;                                // transform of a
        const auto fb = (zk - std::conj(zr)) * std::complex<double>(0.0, -0.5);  // transform of b
        return std::conj(fa) * fb;
    };
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const std::size_t r = (n - k) % n;
        const auto zk = z[k], zr = z[r];
        z[k] = product(zk, zr);
        z[r] = product(zr, zk);
    }
    fft(z, w, true);
    const double scale = 1.0 / static_cast<double>(n);
    for (auto& v : z) v *= scale;
    return z;
}

std::vector<double> prefix(const Envelope& v, bool squares) {
    std::vector<double> p(v.size() + 1, 0.0);
    for (std::size_t i = 0; i < v.size(); ++i) p[i + 1] = p[i] + (squares ? v[i] * v[i] : v[i]);
    return p;
}

}  // namespace

namespace detail {

std::int64_t crossCorrelationLagDirect(const Envelope& a, const Envelope& b, std::int64_t maxLag) {
    const auto search = searchWindow(a, b, maxLag);
    if (!search) return 0;
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t lag = search->lo; lag <= search->hi; ++lag)
        if (auto score = directScore(a, b, lag, search->minOverlap); score && *score > bestScore) {
            best = lag;
            bestScore = *score;
        }
    return best;
}

}  // namespace detail

// Every lag is first scored from prefix sums and the FFT correlation, with a bound on how far
// rounding can have moved that score. Only lags whose bound reaches the best lower bound, and
// lags too close to the flatness limit to tell, are scored again directly, in ascending order
// with the exhaustive search's rules, so the answer is that search's to the bit.
std::int64_t crossCorrelationLag(const Envelope& a, const Envelope& b, std::int64_t maxLag) {
    const auto search = searchWindow(a, b, maxLag);
    if (!search || search->lo > search->hi) return 0;
    const auto na = static_cast<std::int64_t>(a.size()), nb = static_cast<std::int64_t>(b.size());
    const auto xy = correlate(a, b);
    const auto pa = prefix(a, false), paa = prefix(a, true), pb = prefix(b, false), pbb = prefix(b, true);

    constexpr double eps = std::numeric_limits<double>::epsilon();
    constexpr double kSafety = 16.0;
    const auto absSum = [](const Envelope& v) {
        double s = 0;
        for (double x : v) s += std::abs(x);
        return s;
    };
    const double size = static_cast<double>(xy.size());
    // Rounding bounds of the sums: the transform's by the inputs' norms, a prefix difference's
    // by the length times the total it sums.
    const double errXy = kSafety * eps * std::log2(size) * std::sqrt(paa.back() * pbb.back()) + kSafety * eps;
    const double errX = kSafety * eps * static_cast<double>(na) * absSum(a);
    const double errY = kSafety * eps * static_cast<double>(nb) * absSum(b);
    const double errXx = kSafety * eps * static_cast<double>(na) * paa.back();
    const double errYy = kSafety * eps * static_cast<double>(nb) * pbb.back();

    struct Fast {
        std::int64_t lag;
        double low, high;  // the exact score lies within
        bool unsure;       // too near the flatness limit to tell whether it is scored
    };
    std::vector<Fast> lags;
    double bestLow = -std::numeric_limits<double>::infinity();
    for (std::int64_t lag = search->lo; lag <= search->hi; ++lag) {
        const std::int64_t lo = std::max<std::int64_t>(0, -lag), hi = std::min(na, nb - lag);
        const std::int64_t n = hi - lo;
        if (n < search->minOverlap) continue;
        const auto ua = static_cast<std::size_t>(lo), va = static_cast<std::size_t>(hi);
        const auto ub = static_cast<std::size_t>(lo + lag), vb = static_cast<std::size_t>(hi + lag);
        const double dn = static_cast<double>(n);
        const double sx = pa[va] - pa[ua], sy = pb[vb] - pb[ub];
        const double sxx = paa[va] - paa[ua], syy = pbb[vb] - pbb[ub];
        const double sxy = xy[lag >= 0 ? static_cast<std::size_t>(lag) : xy.size() - static_cast<std::size_t>(-lag)].real();
        const double vx = dn * sxx - sx * sx, vy = dn * syy - sy * sy, limit = dn * dn * kFlatLimit;
        const double ex = dn * errXx + 2 * std::abs(sx) * errX + 4 * eps * (dn * sxx + sx * sx + limit);
        const double ey = dn * errYy + 2 * std::abs(sy) * errY + 4 * eps * (dn * syy + sy * sy + limit);
        if (vx + ex <= limit || vy + ey <= limit) continue;  // certainly not scored
        if (vx - ex <= limit || vy - ey <= limit || vx - ex <= 0 || vy - ey <= 0) {
            lags.push_back({lag, 0, 0, true});
            continue;
        }
        const double num = dn * sxy - sx * sy;
        const double den = std::sqrt(vx * vy);
        const double score = num / den;
        const double errNum = dn * errXy + std::abs(sx) * errY + std::abs(sy) * errX + 4 * eps * (dn * std::abs(sxy) + std::abs(sx * sy));
        const double err = kSafety * eps * (1 + std::abs(score)) + errNum / den +
                           std::abs(score) * (ex / (vx - ex) + ey / (vy - ey));
        lags.push_back({lag, score - err, score + err, false});
        bestLow = std::max(bestLow, score - err);
    }
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (const auto& f : lags) {
        if (!f.unsure && f.high < bestLow) continue;
        if (auto score = directScore(a, b, f.lag, search->minOverlap); score && *score > bestScore) {
            best = f.lag;
            bestScore = *score;
        }
    }
    return best;
}

}  // namespace talvo::bloc::editor
