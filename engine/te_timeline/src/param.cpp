/*
 * Checks parameter names and keeps an ordered, size-capped list of named animated values. Names
 * pass through ParamId::make, and ParamMap finds an entry by comparing ids one after another, so
 * list order stays free to matter to callers. Setting and clearing hand back the value they
 * displace. A caller that reads index_of before clear can therefore put the entry back in its old
 * place with set.
 */
#include "te_timeline/param.hpp"

#include <algorithm>

#include "fail.hpp"
#include "te_timeline/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_timeline::param {

namespace detail {
error::TimelineError shift_time_error(te_time::time::TimeError e) { return te_timeline::detail::from_time(e); }
error::TimelineError shift_curve_error(const te_types::anim::CurveError& e) {
    return te_timeline::detail::from_curve(e);
}
}  // namespace detail

// Length is counted in bytes and checked before decoding, which bounds the loop below.
std::expected<ParamId, error::TimelineError> ParamId::make(std::string text) {
    if (text.empty()) return std::unexpected(te_timeline::detail::bad_text(messages::why_param_empty, 0));
    if (text.size() > max_param_id_bytes) {
        return std::unexpected(te_timeline::detail::too_large(messages::what_param_id, text.size(), max_param_id_bytes));
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decode moves pos forward, so the start is kept to report the byte at which a malformed
        // sequence began.
        std::size_t at = pos;
        auto cp = te_types::utf8::decode(text, pos);
        if (!cp) {
            return std::unexpected(
                te_timeline::detail::bad_text(messages::why_bad_utf8, static_cast<unsigned char>(text[at])));
        }
        char32_t c = *cp;
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
        if (!ok) return std::unexpected(te_timeline::detail::bad_text(messages::why_param_char, static_cast<std::uint32_t>(c)));
    }
    return ParamId(std::move(text));
}

bool operator==(const Value& a, const Value& b) {
    // std::get below throws if b holds another alternative, so the indexes must match first.
    if (a.data.index() != b.data.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            return x == std::get<T>(b.data);
        },
        a.data);
}

const AnimatedValue* ParamMap::get(const ParamId& id) const {
    for (const auto& e : entries_) {
        if (e.id == id) return &e.value;
    }
    return nullptr;
}

std::optional<std::size_t> ParamMap::index_of(const ParamId& id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) return i;
    }
    return std::nullopt;
}

// An id already present is replaced where it stands and `at` is ignored. The cap is tested after
// that search, so a full map still takes a new value for a name it holds. An empty optional in the
// result means the id was new.
std::expected<std::optional<AnimatedValue>, error::TimelineError> ParamMap::set(const ParamId& id,
                                                                                AnimatedValue value,
                                                                                std::optional<std::size_t> at) {
    for (auto& e : entries_) {
        if (e.id == id) {
            AnimatedValue old = std::move(e.value);
            e.value = std::move(value);
            return std::optional<AnimatedValue>(std::move(old));
        }
    }
    if (entries_.size() >= max_params) {
        return std::unexpected(te_timeline::detail::too_large(messages::what_params, entries_.size() + 1, max_params));
    }
    // Positions past the end are clamped: with 3 entries, at = 10 or no position appends at 3,
    // while at = 1 inserts before the second entry.
    std::size_t place = std::min(at.value_or(entries_.size()), entries_.size());
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(place), ParamEntry{id, std::move(value)});
    return std::optional<AnimatedValue>();
}

std::optional<AnimatedValue> ParamMap::clear(const ParamId& id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->id == id) {
            AnimatedValue old = std::move(it->value);
            entries_.erase(it);
            return old;
        }
    }
    return std::nullopt;
}

std::expected<ParamMap, error::TimelineError> ParamMap::shifted(const RationalTime& offset) const {
    ParamMap out;
    out.entries_.reserve(entries_.size());
    for (const auto& e : entries_) {
        // The qualifier is needed because a plain call would find this member function instead of
        // the free one. The first failure drops the partial copy, and this map is never altered.
        auto v = param::shifted(e.value, offset);
        if (!v) return std::unexpected(v.error());
        out.entries_.push_back(ParamEntry{e.id, std::move(*v)});
    }
    return out;
}

}  // namespace te_timeline::param
