#pragma once
// Reading JSON of outside origin: every read checks the value's type first and a failure names the
// JSON path of the value, so a broken project file says where it is broken.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvo::json {

// Object members keep the order they were read or written in.
using Json = nlohmann::ordered_json;

// Where a value sits in its document; turned into text only when a read fails.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;       // member name (ignored when index >= 0)
    std::int64_t index = -1;    // array element

    Path child(std::string_view name) const { return Path{this, name, -1}; }
    Path item(std::size_t i) const { return Path{this, {}, static_cast<std::int64_t>(i)}; }
    std::string str() const;  // such as $.clips[3].effects[0].p
};

inline const Path kRoot{};

class DecodeError : public std::runtime_error {
public:
    DecodeError(const Path& at, std::string_view problem);
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    std::string path_;
    std::string problem_;
};

// Nesting deeper than this is refused by `parse`: no document of the application comes near it.
inline constexpr std::size_t kMaxDepth = 64;
// The largest text `parse` accepts.
inline constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

// Parses text, refusing malformed JSON, oversized text and nesting deeper than `maxDepth`.
Json parse(std::string_view text, std::size_t maxDepth = kMaxDepth);

// The member, or nullptr when it is absent or null.
const Json* find(const Json& object, std::string_view key);

[[noreturn]] void fail(const Path& at, std::string_view problem);

const Json& requireObject(const Json& v, const Path& at);
const Json& requireArray(const Json& v, const Path& at);
double number(const Json& v, const Path& at);
const std::string& text(const Json& v, const Path& at);
bool boolean(const Json& v, const Path& at);
// A number truncated toward zero that has to fit 32 signed bits.
std::int32_t int32(const Json& v, const Path& at);
// A number truncated toward zero that has to be a 32-bit ARGB value (0..0xFFFFFFFF).
std::uint32_t argb(const Json& v, const Path& at);

// Members of an object; `key` must outlive the path (literals and document keys do).
double reqNumber(const Json& o, std::string_view key, const Path& at);
double optNumber(const Json& o, std::string_view key, const Path& at, double fallback);
std::optional<double> maybeNumber(const Json& o, std::string_view key, const Path& at);
std::string reqText(const Json& o, std::string_view key, const Path& at);
std::string optText(const Json& o, std::string_view key, const Path& at, std::string_view fallback = {});
std::optional<std::string> maybeText(const Json& o, std::string_view key, const Path& at);
// A member read as `int32`: any number, truncated toward zero, refused outside 32 signed bits.
std::int32_t optInt32(const Json& o, std::string_view key, const Path& at, std::int32_t fallback);
std::optional<std::uint32_t> maybeArgb(const Json& o, std::string_view key, const Path& at);
std::uint32_t optArgb(const Json& o, std::string_view key, const Path& at, std::uint32_t fallback);

bool optBool(const Json& o, std::string_view key, const Path& at, bool fallback);
std::optional<bool> maybeBool(const Json& o, std::string_view key, const Path& at);
// The member as an object, or none when absent or null.
std::optional<Json> maybeObject(const Json& o, std::string_view key, const Path& at);
// The member as a list of texts; absent or null gives none.
std::vector<std::string> texts(const Json& o, std::string_view key, const Path& at);
// Every element of the member's list as an object, handed to `take` with its path.
template <class F>
void eachObject(const Json& o, std::string_view key, const Path& at, F&& take) {
    const Json* list = find(o, key);
    if (!list) return;
    const Path listAt = at.child(key);
    requireArray(*list, listAt);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Path itemAt = listAt.item(i);
        take(requireObject((*list)[i], itemAt), itemAt);
    }
}

// A number for writing: a non-finite value is written as 0 and logged, never as null.
Json finite(double v);
// A warning line of the application's log.
void logLine(std::string_view message);

}  // namespace talvo::json
