/*
 * Declares builders in two layers: the functions in commands encode single values, and the static
 * methods of Commands put them into one command object each. A caller encodes the values first,
 * passes them to a builder, collects the results in a JSON array in the order they should apply,
 * and can wrap that array with batch. Nothing is shared between calls, so the order of commands
 * and the uniqueness of ids are the caller's to keep.
 */
#pragma once
// The edit commands the application sends to the engine, written key by key in the order the
// engine's reader expects. Builders check nothing: ids, kinds and values go out unchanged, and the
// engine refuses a malformed batch as a whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/engine/model.hpp"

namespace talvo::service::engine {

// Value encodings shared by the builders.
namespace commands {
Json timeJson(const RationalTime& time);
Json rangeJson(const RationalTime& start, const RationalTime& duration);
// Wraps as {"static": value}; a typed value nests paramValue inside, as in {"static": {"scalar":
// 0.5}}.
Json staticValue(Json value);
// {type: value}
Json paramValue(std::string_view type, Json value);
Json curve(Json points);
Json bezier(Json c1, Json c2);
// The owner helpers feed the owner argument of addEffect, setParam and clearParam.
Json clipOwner(std::string_view id);
Json effectParamOwner(std::string_view id);
Json generatorParamOwner(std::string_view id);
// A command of one kind: {kind: fields}.
Json command(std::string_view kind, Json fields);
}  // namespace commands

// Everything but kind is read only when kind is set, so a default one asks for no transition.
struct TransitionArgs {
    std::optional<std::string> kind;  // none: no transition
    RationalTime duration{};
    std::string from = "previous";
    std::string way = "in";
    // An array by default, so an unset list goes out as [] and not as null.
    Json params = Json::array();
};

struct Commands {
    // Expects a JSON array of results from the other builders.
    static Json batch(Json commands);
    // An absent sourceDuration falls back to duration; pass one when the two ranges differ in
    // length.
    static Json insertClip(std::string_view clip, std::string_view track, Json source, const RationalTime& start,
                           const RationalTime& duration, const RationalTime& sourceStart, std::string_view label,
                           std::optional<RationalTime> sourceDuration = std::nullopt);
    static Json moveClip(std::string_view clip, const RationalTime& start, std::string_view track);
    static Json setClipRanges(std::string_view clip, const RationalTime& start, const RationalTime& duration,
                              const RationalTime& sourceStart, const RationalTime& sourceDuration);
    static Json setClipSpeed(std::string_view clip, std::int64_t num, std::int64_t den);
    static Json setClipSpeedRamp(std::string_view clip, Json curveValue);
    static Json setClipFreeze(std::string_view clip, const RationalTime& at);
    static Json setClipPitchPreserve(std::string_view clip, bool preserve);
    // Opacity and gain take an encoded value, from staticValue or curve, not a bare number.
    static Json setClipOpacity(std::string_view clip, Json value);
    static Json setClipGain(std::string_view clip, Json value);
    static Json setClipLabel(std::string_view clip, std::string_view label);
    static Json setClipTransition(std::string_view clip, const TransitionArgs& transition = {});
    static Json addEffect(std::string_view effect, std::string_view kind, std::int64_t version, std::int64_t index,
                          Json owner);
    static Json removeEffect(std::string_view effect);
    static Json setEffectEnabled(std::string_view effect, bool enabled);
    static Json setParam(Json owner, std::string_view name, Json value);
    static Json clearParam(Json owner, std::string_view name);
    static Json addGenerator(std::string_view generator, std::int64_t version, Json params);
    static Json removeGenerator(std::string_view generator);
    static Json setProfileSize(std::int64_t width, std::int64_t height);
    static Json splitClip(const RationalTime& at, std::string_view clip, std::string_view right);
    static Json setTrackFlags(std::string_view track, bool locked, bool muted, bool solo);
    static Json setTrackBlend(std::string_view track, std::string_view blend);
    static Json setTrackOpacity(std::string_view track, Json value);
    static Json addMarker(const RationalTime& at, std::string_view marker, std::string_view sequence,
                          std::string_view text);
    static Json removeMarker(std::string_view marker);
    // Edits::addTrack passes "video" or "audio" as the kind; any other text is sent as it is.
    static Json addTrack(std::int64_t index, std::string_view kind, std::string_view name, std::string_view sequence,
                         std::string_view track);
    static Json removeTrack(std::string_view track);
    static Json removeClip(std::string_view clip);
    static Json addSequence(std::string_view sequence);
};

}  // namespace talvo::service::engine
