/*
 * Declares the stateless translation between words in the JSON and enumerators, so lookups may run
 * in any order. A reader hands a `_of` function to its lookup step and turns an empty result into
 * an error at the place of the word. A writer puts the `_key` word straight into its output. The
 * two directions have to agree: an enumerator whose word is missing from its `_of` function can be
 * written but not read back.
 */
#pragma once

// The document's words for the model's enumerations. Each `_of` function maps
// a word to its value (exact, case-sensitive) or gives none; the matching
// `_key` function writes the same word.

#include <optional>
#include <string_view>

#include "te_image/blend.hpp"
#include "te_image/colour.hpp"
#include "te_image/profile.hpp"
#include "te_timeline/analysis.hpp"
#include "te_timeline/model.hpp"
#include "te_timeline/source.hpp"
#include "te_types/channels.hpp"

namespace te_io::tokens {

using te_image::blend::BlendMode;
using te_image::colour::MatrixCoefficients;
using te_image::colour::Primaries;
using te_image::colour::SignalRange;
using te_image::colour::TransferFunction;
using te_image::profile::WorkspacePolicy;
using te_timeline::analysis::AnalysisKind;
using te_timeline::model::MarkerColour;
using te_timeline::model::TrackKind;
using te_timeline::source::FieldOrder;
using te_timeline::source::Locality;
using te_timeline::source::LocatorPlatform;
using te_types::channels::ChannelPosition;

// An unrecognised word is an ordinary empty result here, not an error. The caller knows where the
// word stood and supplies the message.
std::optional<ChannelPosition> channel_of(std::string_view word) noexcept;
std::optional<AnalysisKind> analysis_of(std::string_view word) noexcept;
std::optional<Locality> locality_of(std::string_view word) noexcept;
std::optional<LocatorPlatform> platform_of(std::string_view word) noexcept;
std::optional<TransferFunction> transfer_of(std::string_view word) noexcept;
std::optional<Primaries> primaries_of(std::string_view word) noexcept;
std::optional<MatrixCoefficients> matrix_of(std::string_view word) noexcept;
std::optional<SignalRange> range_of(std::string_view word) noexcept;
std::optional<TrackKind> track_kind_of(std::string_view word) noexcept;
std::optional<FieldOrder> field_order_of(std::string_view word) noexcept;
std::optional<MarkerColour> colour_of(std::string_view word) noexcept;
std::optional<WorkspacePolicy> policy_of(std::string_view word) noexcept;

// The result is a view with no owner, so the characters behind it have to outlive the call. The
// caller copies them when it builds a JSON string.
std::string_view channel_key(ChannelPosition value) noexcept;
std::string_view analysis_key(AnalysisKind value) noexcept;
std::string_view locality_key(Locality value) noexcept;
std::string_view platform_key(LocatorPlatform value) noexcept;
std::string_view transfer_key(TransferFunction value) noexcept;
std::string_view primaries_key(Primaries value) noexcept;
std::string_view matrix_key(MatrixCoefficients value) noexcept;
std::string_view range_key(SignalRange value) noexcept;
std::string_view track_kind_key(TrackKind value) noexcept;
std::string_view field_order_key(FieldOrder value) noexcept;
std::string_view colour_key(MarkerColour value) noexcept;
std::string_view policy_key(WorkspacePolicy value) noexcept;

// Blend modes go the other way round; reading uses BlendMode::from_key.
std::string_view blend(BlendMode mode) noexcept;

}  // namespace te_io::tokens
