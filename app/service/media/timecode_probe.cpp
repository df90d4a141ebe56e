// What ffprobe says about a file's start timecode. Pure: no process, so outside text can be fed
// to it directly.
#include "service/media/timecode_service.hpp"

#include <charconv>
#include <cmath>

#include "bloc/editor/multicam_sync.hpp"

namespace talvo::media {

namespace {

constexpr int kMaxJsonDepth = 64;

// Reads the longest number at the start and ignores what follows, so "25fps" gives 25. Text
// without a leading number, or one out of range, gives the fallback.
double leadingNumber(std::string_view s, double fallback) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() ? v : fallback;
}

}  // namespace

// Reads "30000/1001" as about 29.97 and "25" as 25 over 1. Zero stands for no usable rate, which
// is also the answer for "0/0".
double TimecodeService::_parseRate(std::string_view text) {
    if (text.empty()) return 0;
    auto slash = text.find('/');
    double num = leadingNumber(text.substr(0, slash), 0);
    double den = slash == std::string_view::npos ? 1 : leadingNumber(text.substr(slash + 1), 1);
    // An infinite rate ("inf", "1e999", or a quotient that overflows) would read every frames part as
    // nothing: such a rate is as unreadable as a missing one.
    if (!std::isfinite(num) || !std::isfinite(den)) return 0;
    const double rate = num / den;
    return num > 0 && den > 0 && std::isfinite(rate) ? rate : 0;
}

std::optional<nlohmann::json> TimecodeService::parseProbe(std::string_view text) {
    // The recursive parser is kept off deeply nested input.
    int depth = 0;
    // Brackets inside strings are text and must not count: {"a":"[["} has depth 1. Skipping the
    // character after a backslash keeps an escaped quote from ending the string.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Depth 64 still passes; the 65th open bracket rejects the text before the parser sees
            // it.
            if (++depth > kMaxJsonDepth) return std::nullopt;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // With exceptions turned off, malformed or empty text comes back as a discarded value, tested
    // below.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// Takes the first timecode found in the stream tags and the first usable video rate, which may
// come from different streams: a data track can hold the timecode while the picture track holds
// the rate. The container's own tags are used only when no stream has a timecode.
std::optional<double> TimecodeService::timecodeFromProbe(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    std::optional<std::string> timecode;
    double rate = 0;
    if (auto s = json.find("streams"); s != json.end() && s->is_array()) {
        for (const auto& stream : *s) {
            if (!stream.is_object()) continue;
            if (!timecode) {
                auto tags = stream.find("tags");
                if (tags != stream.end() && tags->is_object()) {
                    auto tc = tags->find("timecode");
                    if (tc != tags->end() && tc->is_string()) timecode = tc->get<std::string>();
                }
            }
            // A video stream with an unreadable rate leaves 0 here, so a later video stream still
            // gets its turn.
            if (!(rate > 0)) {
                auto type = stream.find("codec_type");
                if (type != stream.end() && type->is_string() && *type == "video") {
                    auto r = stream.find("r_frame_rate");
                    rate = r != stream.end() && r->is_string() ? _parseRate(r->get<std::string>()) : 0;
                }
            }
        }
    }
    if (!timecode) {
        auto format = json.find("format");
        if (format != json.end() && format->is_object()) {
            auto tags = format->find("tags");
            if (tags != format->end() && tags->is_object()) {
                auto tc = tags->find("timecode");
                if (tc != tags->end() && tc->is_string()) timecode = tc->get<std::string>();
            }
        }
    }
    if (!timecode) return std::nullopt;
    if (!(rate > 0)) rate = 25;
    return bloc::editor::parseTimecode(*timecode, rate);
}

}  // namespace talvo::media
