/*
 * Describes the media a project can use and holds it in maps keyed by id or content hash. Sources
 * and assets pair a content hash with locators, each either a path under a named root or a payload
 * for one platform. Paths, payloads, channel maps and asset kinds are built by make functions that
 * can refuse their input. Entries join the pool through the admit functions and are later edited
 * in place through the mutable getters, where the setters here also record the revision of the
 * edit.
 */
#pragma once
// The media pool: sources, assets and generators.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "te_image/size.hpp"
#include "te_time/rational.hpp"
#include "te_time/time.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/generator.hpp"
#include "te_timeline/text.hpp"
#include "te_timeline/version.hpp"
#include "te_types/channels.hpp"
#include "te_types/content.hpp"
#include "te_types/id.hpp"

namespace te_timeline::source {

using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::content::ContentHash;
using te_types::id::GeneratorId;
using te_types::id::SourceId;
using text::Text;
using version::Revision;

inline constexpr std::size_t max_sources = 100000;
inline constexpr std::size_t max_assets = 1000;
inline constexpr std::size_t max_generators = 1000;
inline constexpr std::size_t max_source_parts = 1024;
inline constexpr std::size_t max_locator_payload = 16384;
inline constexpr std::size_t max_relative_path = 4096;
// The largest std::uint16_t, the type of AudioSummary::channels, so a map can cover any channel
// count a summary can state.
inline constexpr std::size_t max_channel_map = 65535;
inline constexpr std::size_t max_asset_kind = 16;

// Whether a source may leave this device.
enum class Locality : std::uint8_t { Unrestricted, DeviceOnly };
std::string_view locality_key(Locality l);  // "unrestricted", "device-only"
std::optional<Locality> locality_from_key(std::string_view key);

// The name of a media root the host declares; characters are checked by the document reader.
struct RootName {
    std::string name;
    static RootName project() { return RootName{"project"}; }
    friend bool operator==(const RootName&, const RootName&) = default;
};

// A path below a root, "/" or "\" separated, kept as given.
class RelativePath {
public:
    static std::expected<RelativePath, error::TimelineError> make(std::string text);
    const std::string& str() const { return text_; }
    // Compares the text as kept, so "a/b" and "a\b" are different paths.
    friend bool operator==(const RelativePath&, const RelativePath&) = default;

private:
    explicit RelativePath(std::string t) : text_(std::move(t)) {}
    std::string text_;
};

enum class LocatorPlatform : std::uint8_t { Android, Apple };

// RelativePath has no default constructor, so neither this struct nor SourceLocator, whose first
// alternative it is, can be default-constructed.
struct RootedLocator {
    RootName root;
    RelativePath path;
    friend bool operator==(const RootedLocator&, const RootedLocator&) = default;
};

// Bytes only one platform understands; immutable and shared between copies.
class OpaqueLocator {
public:
    static std::expected<OpaqueLocator, error::TimelineError> make(LocatorPlatform platform, std::uint16_t version,
                                                                   std::vector<std::uint8_t> payload);
    LocatorPlatform platform() const { return platform_; }
    std::uint16_t version() const { return version_; }
    // The span points into the shared buffer and is valid only while some copy of the locator
    // still holds it. A moved-from locator has no buffer and gives an empty span.
    std::span<const std::uint8_t> payload() const {
        return payload_ ? std::span<const std::uint8_t>(*payload_) : std::span<const std::uint8_t>();
    }
    // Not defaulted: that would compare the buffers' addresses, and two locators made separately
    // from equal bytes would differ.
    friend bool operator==(const OpaqueLocator& a, const OpaqueLocator& b);

private:
    OpaqueLocator() = default;
    LocatorPlatform platform_ = LocatorPlatform::Android;
    std::uint16_t version_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> payload_;
};

using SourceLocator = std::variant<RootedLocator, OpaqueLocator>;

// Widens the result of OpaqueLocator::make to the variant type and passes its error on unchanged.
inline std::expected<SourceLocator, error::TimelineError> opaque(LocatorPlatform platform, std::uint16_t version,
                                                                 std::vector<std::uint8_t> payload) {
    auto o = OpaqueLocator::make(platform, version, std::move(payload));
    if (!o) return std::unexpected(o.error());
    return SourceLocator(std::move(*o));
}

struct VideoSummary {
    te_image::size::Size size;
    // A ratio, so a rate such as 30000/1001 is held exactly rather than rounded to 29.97.
    Rational frame_rate;
    friend bool operator==(const VideoSummary&, const VideoSummary&) = default;
};

struct AudioSummary {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    friend bool operator==(const AudioSummary&, const AudioSummary&) = default;
};

// The two streams are independent: a sound-only source has audio set and video empty.
struct Summary {
    RationalTime duration;
    std::optional<VideoSummary> video;
    std::optional<AudioSummary> audio;
    friend bool operator==(const Summary&, const Summary&) = default;
};

struct Orientation {
    // For example 3 is written as turn 270. The type does not enforce the range, so whoever fills
    // it must.
    std::uint8_t quarter_turns = 0;  // 0..3; the document writes turn = quarter turns x 90
    bool mirrored = false;
    friend bool operator==(const Orientation&, const Orientation&) = default;
};

enum class FieldOrder : std::uint8_t { Unknown, Progressive, TopFirst, BottomFirst };

// One entry per audio channel of the source; none = channel not used.
class ChannelMap {
public:
    ChannelMap() = default;
    static std::expected<ChannelMap, error::TimelineError> make(
        std::vector<std::optional<te_types::channels::ChannelPosition>> entries);
    // The index is the source's channel number: for two channels, a position followed by none uses
    // channel 0 and drops channel 1.
    const std::vector<std::optional<te_types::channels::ChannelPosition>>& entries() const { return entries_; }
    friend bool operator==(const ChannelMap&, const ChannelMap&) = default;

private:
    std::vector<std::optional<te_types::channels::ChannelPosition>> entries_;
};

struct SourceOverrides {
    std::optional<Rational> sar;
    // Unlike its neighbours this has no unset state; a fresh set of overrides holds 1/1.
    Rational desqueeze = Rational::constant(1, 1);
    std::optional<Orientation> orientation;
    // Empty and FieldOrder::Unknown are different states: the first overrides nothing, the second
    // is an override whose value is Unknown.
    std::optional<FieldOrder> field_order;
    ChannelMap channels;
    friend bool operator==(const SourceOverrides&, const SourceOverrides&) = default;
};

struct Source {
    SourceId id;
    ContentHash content;
    std::vector<SourceLocator> parts;
    Summary summary;
    Text label;
    SourceOverrides overrides;
    Locality locality = Locality::Unrestricted;
    Revision version = 0;

    // Takes no label, overrides, locality or revision; a caller that needs other values sets them
    // on the result.
    static std::expected<Source, error::TimelineError> make(SourceId id, std::vector<SourceLocator> parts,
                                                            ContentHash content, Summary summary);

    // Replaces the whole set, so to change one field start from a copy of the present overrides or
    // the others are lost. The revision is stored as given, even when it is lower than the current
    // one or the overrides are equal.
    void set_overrides(SourceOverrides o, Revision revision) {
        overrides = std::move(o);
        version = revision;
    }
    void set_label(Text l, Revision revision) {
        label = std::move(l);
        version = revision;
    }
    friend bool operator==(const Source&, const Source&) = default;
};

// A file extension of 1..16 [A-Za-z0-9], stored in lower case.
class AssetKind {
public:
    // The private constructor stores its text as is, so the lower-casing belongs here; it makes
    // "PNG" and "png" the same kind.
    static std::expected<AssetKind, error::TimelineError> make(std::string_view text);
    const std::string& str() const { return text_; }
    friend bool operator==(const AssetKind&, const AssetKind&) = default;

private:
    explicit AssetKind(std::string t) : text_(std::move(t)) {}
    std::string text_;
};

// Has no id of its own: the pool keys it by content hash, the same type an Asset parameter value
// carries.
struct Asset {
    ContentHash content;
    AssetKind kind;
    SourceLocator locator;
    std::uint64_t bytes = 0;
    Text label;
    Revision version = 0;

    void set_label(Text l, Revision revision) {
        label = std::move(l);
        version = revision;
    }
    friend bool operator==(const Asset&, const Asset&) = default;
};

// Three maps ordered by key: every walk over the pool is in key order.
class MediaPool {
public:
    using Sources = std::map<SourceId, Source>;
    using Assets = std::map<ContentHash, Asset>;
    using Generators = std::map<GeneratorId, generator::Generator>;

    const Sources& sources() const { return sources_; }
    const Assets& assets() const { return assets_; }
    const Generators& generators() const { return generators_; }

    // Takes the source by value and returns only an error on refusal, so a caller that moved it in
    // does not get it back.
    std::expected<void, error::TimelineError> admit(Source source);
    const Source* get(const SourceId& id) const;
    // The map key is a separate copy of the id, so leave the id unchanged through this pointer, or
    // the entry stays filed under the old one.
    Source* get_mut(const SourceId& id);
    // Sources are keyed by id, so the map's own lookup cannot serve a search by hash as it can for
    // assets.
    const Source* by_content(const ContentHash& hash) const;

    std::expected<void, error::TimelineError> admit_asset(Asset asset);
    const Asset* asset(const ContentHash& hash) const;
    // As with get_mut, content must stay equal to the key the asset is filed under.
    Asset* asset_mut(const ContentHash& hash);

    std::expected<void, error::TimelineError> admit_generator(generator::Generator generator);
    const generator::Generator* generator(const GeneratorId& id) const;
    generator::Generator* generator_mut(const GeneratorId& id);
    // Only generators can be taken out of the pool; sources and assets have no such function.
    std::optional<generator::Generator> remove_generator(const GeneratorId& id);

    // Versions count too, so pools with the same media but different edit revisions are unequal.
    friend bool operator==(const MediaPool&, const MediaPool&) = default;

private:
    Sources sources_;
    Assets assets_;
    Generators generators_;
};

}  // namespace te_timeline::source
