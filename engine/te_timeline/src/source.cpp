/*
 * Validates the values that describe where media is found, and holds admitted media in a pool. The
 * make functions return an error for input outside their limits; AssetKind also normalises what it
 * accepts. MediaPool keeps sources, assets and generators in separate maps, keyed by source id,
 * content hash and generator id. Its admit functions refuse a full map or a key already present
 * and leave the pool as it was. Lookups return pointers into the maps, or null when the key is
 * absent.
 */
#include "te_timeline/source.hpp"

#include <algorithm>

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::source {

using detail::bad_locator;
using detail::bad_text;
using detail::too_large;

std::string_view locality_key(Locality l) { return l == Locality::DeviceOnly ? "device-only" : "unrestricted"; }

// Matches the exact spellings that locality_key writes, so the two must change together. Other
// text gives no value rather than a default.
std::optional<Locality> locality_from_key(std::string_view key) {
    if (key == "unrestricted") return Locality::Unrestricted;
    if (key == "device-only") return Locality::DeviceOnly;
    return std::nullopt;
}

// Accepts both slash kinds as separators and stores the text unchanged, without converting them.
// The first rule broken decides which error is returned.
std::expected<RelativePath, error::TimelineError> RelativePath::make(std::string text) {
    if (text.empty()) return std::unexpected(bad_locator(messages::loc_empty_path));
    if (text.size() > max_relative_path) return std::unexpected(too_large(messages::what_path, text.size(), max_relative_path));
    if (text[0] == '/' || text[0] == '\\') return std::unexpected(bad_locator(messages::loc_absolute));
    // Catches drive prefixes such as "C:clip", which have no leading slash and would pass the test
    // above.
    if (text.size() >= 2 && text[1] == ':') return std::unexpected(bad_locator(messages::loc_drive));
    std::size_t start = 0;
    // The index runs one past the last character so that the final component is checked too. For
    // "a/b/" the last component is empty and the path is refused. Whole components are compared,
    // so "a/../b" fails while "a..b" passes.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            std::string_view comp(text.data() + start, i - start);
            if (comp.empty()) return std::unexpected(bad_locator(messages::loc_empty_component));
            if (comp == "..") return std::unexpected(bad_locator(messages::loc_dotdot));
            start = i + 1;
        }
    }
    if (text.find('\0') != std::string::npos) return std::unexpected(bad_locator(messages::loc_zero_byte));
    return RelativePath(std::move(text));
}

std::expected<OpaqueLocator, error::TimelineError> OpaqueLocator::make(LocatorPlatform platform, std::uint16_t version,
                                                                       std::vector<std::uint8_t> payload) {
    if (payload.size() > max_locator_payload) {
        return std::unexpected(too_large(messages::what_payload, payload.size(), max_locator_payload));
    }
    OpaqueLocator o;
    o.platform_ = platform;
    o.version_ = version;
    // The payload is held as shared const data, so copies of the pointer refer to one buffer that
    // cannot be changed through it.
    o.payload_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(payload));
    return o;
}

bool operator==(const OpaqueLocator& a, const OpaqueLocator& b) {
    auto x = a.payload(), y = b.payload();
    // The sizes must be compared before std::equal, which reads as many bytes from y as x has.
    return a.platform_ == b.platform_ && a.version_ == b.version_ && x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin());
}

std::expected<ChannelMap, error::TimelineError> ChannelMap::make(
    std::vector<std::optional<te_types::channels::ChannelPosition>> entries) {
    if (entries.size() > max_channel_map) {
        return std::unexpected(too_large(messages::what_channel_map, entries.size(), max_channel_map));
    }
    ChannelMap m;
    m.entries_ = std::move(entries);
    return m;
}

std::expected<Source, error::TimelineError> Source::make(SourceId id, std::vector<SourceLocator> parts,
                                                         ContentHash content, Summary summary) {
    if (parts.empty()) return std::unexpected(bad_locator(messages::loc_no_parts));
    if (parts.size() > max_source_parts) return std::unexpected(too_large(messages::what_parts, parts.size(), max_source_parts));
    // A new source starts with empty text, no overrides and unrestricted locality; make takes no
    // arguments for these, so a caller sets them afterwards.
    Source s{id, content, std::move(parts), std::move(summary), Text(), SourceOverrides{}, Locality::Unrestricted, 0};
    return s;
}

// Turns a file extension into a lower-case key, so ".PNG" and "png" both give "png". One leading
// dot is removed, and a dot anywhere else is refused, as in "tar.gz".
std::expected<AssetKind, error::TimelineError> AssetKind::make(std::string_view text) {
    if (text.empty() || text == ".") return std::unexpected(bad_text(messages::why_asset_no_ext, 0));
    if (text.front() == '.') text.remove_prefix(1);
    if (text.size() > max_asset_kind) return std::unexpected(too_large(messages::what_asset_kind, text.size(), max_asset_kind));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The error carries the position, counted after the leading dot is removed: ".a-b" reports
        // 1.
        if (!ok) return std::unexpected(bad_text(messages::why_asset_char, static_cast<std::uint32_t>(i)));
        // Case is folded by ASCII arithmetic, so the result does not depend on the locale.
        out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return AssetKind(std::move(out));
}

// The cap is tested before the id, so a full pool reports too many sources even for an id it
// already holds.
std::expected<void, error::TimelineError> MediaPool::admit(Source source) {
    if (sources_.size() >= max_sources) return std::unexpected(too_large(messages::what_sources, sources_.size() + 1, max_sources));
    if (sources_.contains(source.id)) return std::unexpected(detail::already_exists(detail::ref(source.id)));
    // The key is copied out first because emplace would otherwise receive a reference into the
    // object that is being moved.
    auto id = source.id;
    sources_.emplace(id, std::move(source));
    return {};
}

const Source* MediaPool::get(const SourceId& id) const {
    auto it = sources_.find(id);
    return it == sources_.end() ? nullptr : &it->second;
}

// The map key is a separate copy of the id, so the id must not be changed through this pointer, or
// the source would stay filed under the old one.
Source* MediaPool::get_mut(const SourceId& id) {
    auto it = sources_.find(id);
    return it == sources_.end() ? nullptr : &it->second;
}

// Sources are keyed by id, so this walks the whole map in the worst case. admit does not compare
// content, so several sources may share a hash, and the first one in map order is returned.
const Source* MediaPool::by_content(const ContentHash& hash) const {
    for (const auto& [id, s] : sources_) {
        if (s.content == hash) return &s;
    }
    return nullptr;
}

// The content hash is the key, so the same bytes cannot be admitted twice under different details.
// A duplicate is reported as a text error, unlike the already-exists error for sources and
// generators.
std::expected<void, error::TimelineError> MediaPool::admit_asset(Asset asset) {
    if (assets_.size() >= max_assets) return std::unexpected(too_large(messages::what_assets, assets_.size() + 1, max_assets));
    if (assets_.contains(asset.content)) return std::unexpected(bad_text(messages::why_asset_dup, 0));
    auto key = asset.content;
    assets_.emplace(key, std::move(asset));
    return {};
}

const Asset* MediaPool::asset(const ContentHash& hash) const {
    auto it = assets_.find(hash);
    return it == assets_.end() ? nullptr : &it->second;
}

Asset* MediaPool::asset_mut(const ContentHash& hash) {
    auto it = assets_.find(hash);
    return it == assets_.end() ? nullptr : &it->second;
}

std::expected<void, error::TimelineError> MediaPool::admit_generator(generator::Generator g) {
    if (generators_.size() >= max_generators) {
        return std::unexpected(too_large(messages::what_generators, generators_.size() + 1, max_generators));
    }
    if (generators_.contains(g.id)) return std::unexpected(detail::already_exists(detail::ref(g.id)));
    auto id = g.id;
    generators_.emplace(id, std::move(g));
    return {};
}

const generator::Generator* MediaPool::generator(const GeneratorId& id) const {
    auto it = generators_.find(id);
    return it == generators_.end() ? nullptr : &it->second;
}

generator::Generator* MediaPool::generator_mut(const GeneratorId& id) {
    auto it = generators_.find(id);
    return it == generators_.end() ? nullptr : &it->second;
}

std::optional<generator::Generator> MediaPool::remove_generator(const GeneratorId& id) {
    auto it = generators_.find(id);
    if (it == generators_.end()) return std::nullopt;
    // The generator is moved out before erase destroys its entry, and the caller then owns it and
    // can admit it again.
    generator::Generator g = std::move(it->second);
    generators_.erase(it);
    return g;
}

}  // namespace te_timeline::source
