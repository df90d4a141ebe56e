/*
 * Translates between enum values and the words that stand for them in JSON. Each enum has one
 * table in which a word's index equals the enum's numeric value, and both directions read that
 * same table: lookup turns a word into a value, word_of a value into a word. The two therefore
 * cannot drift apart, but the order of a table is part of its meaning, and reordering either the
 * words or the enumerators changes what existing text means.
 */
#include "te_io/tokens.hpp"

#include <array>
#include <cstddef>

namespace te_io::tokens {

namespace {

// Scans the table and turns the index of the first equal word into the enum value. The comparison
// is exact, so "Blue" is not "blue". A word outside the table gives nullopt, and it is left to the
// caller to phrase the error.
template <class E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& words, std::string_view word) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) {
      return static_cast<E>(i);
    }
  }
  return std::nullopt;
}

// The bound check covers values without a word, for instance one cast from a larger number: they
// give an empty view instead of a read past the table. A negative value becomes a huge index and
// ends the same way.
template <std::size_t N, class E>
std::string_view word_of(const std::array<std::string_view, N>& words, E value) noexcept {
  auto i = static_cast<std::size_t>(value);
  return i < N ? words[i] : std::string_view();
}

// For example, "lfe" stands at index 3, so channel_of("lfe") gives the position with value 3, and
// channel_key of that value gives "lfe" again.
constexpr std::array<std::string_view, 8> channel_words = {"front-left", "front-right", "front-centre", "lfe",
                                                           "back-left",  "back-right",  "side-left",    "side-right"};
constexpr std::array<std::string_view, 5> analysis_words = {"stabilisation", "track", "shot-change", "transcript",
                                                            "loudness"};
constexpr std::array<std::string_view, 2> locality_words = {"unrestricted", "device-only"};
constexpr std::array<std::string_view, 2> platform_words = {"android", "apple"};
constexpr std::array<std::string_view, 6> transfer_words = {"bt1886", "srgb", "linear", "pq", "hlg", "acescct"};
// Tables may share words: "bt709" is also in the matrix table. A word has a meaning only together
// with the table it is looked up in.
constexpr std::array<std::string_view, 8> primaries_words = {"bt709",  "bt601-525",  "bt601-625", "bt2020",
                                                             "dci-p3", "display-p3", "aces-ap1",  "aces-ap0"};
constexpr std::array<std::string_view, 4> matrix_words = {"bt709", "bt601", "bt2020-ncl", "identity"};
constexpr std::array<std::string_view, 2> range_words = {"limited", "full"};
constexpr std::array<std::string_view, 3> track_kind_words = {"video", "audio", "subtitle"};
// "unknown" is a word like the others here and reads as value 0; it is not the nullopt that an
// unlisted word gives.
constexpr std::array<std::string_view, 4> field_order_words = {"unknown", "progressive", "top-first",
                                                               "bottom-first"};
constexpr std::array<std::string_view, 8> colour_words = {"blue", "red",  "green",  "yellow",
                                                          "purple", "cyan", "orange", "white"};
constexpr std::array<std::string_view, 3> policy_words = {"ask", "raise", "leave"};
// These compound words use an underscore ("hard_light"), unlike the hyphens of the other tables,
// and must match character for character.
constexpr std::array<std::string_view, 13> blend_words = {
    "normal", "add",  "multiply",   "screen",     "overlay",    "darken",   "lighten",
    "dodge",  "burn", "hard_light", "soft_light", "difference", "exclusion"};

}  // namespace

std::optional<ChannelPosition> channel_of(std::string_view w) noexcept {
  return lookup<ChannelPosition>(channel_words, w);
}
std::optional<AnalysisKind> analysis_of(std::string_view w) noexcept {
  return lookup<AnalysisKind>(analysis_words, w);
}
std::optional<Locality> locality_of(std::string_view w) noexcept { return lookup<Locality>(locality_words, w); }
std::optional<LocatorPlatform> platform_of(std::string_view w) noexcept {
  return lookup<LocatorPlatform>(platform_words, w);
}
std::optional<TransferFunction> transfer_of(std::string_view w) noexcept {
  return lookup<TransferFunction>(transfer_words, w);
}
std::optional<Primaries> primaries_of(std::string_view w) noexcept {
  return lookup<Primaries>(primaries_words, w);
}
std::optional<MatrixCoefficients> matrix_of(std::string_view w) noexcept {
  return lookup<MatrixCoefficients>(matrix_words, w);
}
std::optional<SignalRange> range_of(std::string_view w) noexcept { return lookup<SignalRange>(range_words, w); }
std::optional<TrackKind> track_kind_of(std::string_view w) noexcept {
  return lookup<TrackKind>(track_kind_words, w);
}
std::optional<FieldOrder> field_order_of(std::string_view w) noexcept {
  return lookup<FieldOrder>(field_order_words, w);
}
std::optional<MarkerColour> colour_of(std::string_view w) noexcept { return lookup<MarkerColour>(colour_words, w); }
std::optional<WorkspacePolicy> policy_of(std::string_view w) noexcept {
  return lookup<WorkspacePolicy>(policy_words, w);
}

// The returned views point at string literals, so they stay valid for the whole run and need no
// copy.
std::string_view channel_key(ChannelPosition v) noexcept { return word_of(channel_words, v); }
std::string_view analysis_key(AnalysisKind v) noexcept { return word_of(analysis_words, v); }
std::string_view locality_key(Locality v) noexcept { return word_of(locality_words, v); }
std::string_view platform_key(LocatorPlatform v) noexcept { return word_of(platform_words, v); }
std::string_view transfer_key(TransferFunction v) noexcept { return word_of(transfer_words, v); }
std::string_view primaries_key(Primaries v) noexcept { return word_of(primaries_words, v); }
std::string_view matrix_key(MatrixCoefficients v) noexcept { return word_of(matrix_words, v); }
std::string_view range_key(SignalRange v) noexcept { return word_of(range_words, v); }
std::string_view track_kind_key(TrackKind v) noexcept { return word_of(track_kind_words, v); }
std::string_view field_order_key(FieldOrder v) noexcept { return word_of(field_order_words, v); }
std::string_view colour_key(MarkerColour v) noexcept { return word_of(colour_words, v); }
std::string_view policy_key(WorkspacePolicy v) noexcept { return word_of(policy_words, v); }

// BlendMode is no plain enum: its code() serves as the index, so codes 0 to 12 have a word.
std::string_view blend(BlendMode mode) noexcept { return word_of(blend_words, mode.code()); }

}  // namespace te_io::tokens
