#pragma once
// The timeline state rebuilt from the engine's mirrored sequence: stateless functions over the
// engine's describe JSON. Malformed values fall back to stated defaults; a value of the wrong JSON
// type in a place the engine always fills (an id that is not a text) throws json::DecodeError,
// which ends the projection and keeps the previous state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bloc/editor/timeline/interface_state.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/model.hpp"

namespace talvo::bloc::editor::timeline {

// One sequence of the mirror: its description and the mirrored objects by id (a track or clip of
// the description is read from the mirror when it holds that id, else inline).
struct MirrorSequence {
    const Json* sequence = nullptr;
    std::function<const Json*(std::string_view id)> object;
};

struct ProjectionInput {
    bool canRedo = false;
    bool canUndo = false;
    const service::engine::EngineCatalog* catalogue = nullptr;
    service::engine::TimeGrid grid;
    const TimelineState* previous = nullptr;
    const InterfaceState* notes = nullptr;
    const Json* overview = nullptr;  // {"sources", "generators", "profile", "sequences"}
    std::vector<std::pair<std::string, std::string>> places;  // root name to folder
    MirrorSequence sequence;
    // The path a file parameter's content hash was imported from; none keeps the hash.
    std::function<std::optional<std::string>(const std::string& hash)> assetPath;
    // The last record of every track the editing session has shown, for the mixer values of a
    // track that is not in `previous`.
    const std::unordered_map<std::string, Ptr<TimelineTrack>>* shelvedTracks = nullptr;
};

TimelineState projectTimeline(const ProjectionInput& in);

// A track as the engine holds it, the mixer's values read from its effects, with the engine ids of
// those effects by kind.
struct MirroredTrack {
    TimelineTrack track;
    OrderedMap<std::string> effectIds;
};
// The sequence's tracks in the state's order, nothing merged from an earlier state.
std::vector<MirroredTrack> mirroredTracks(const ProjectionInput& in);

// The label colour of a palette name; none for any other name.
std::optional<std::uint32_t> colourOf(std::optional<std::string_view> name);
// The palette name of a label colour; none for any other value.
std::optional<std::string> colourToken(std::optional<std::uint32_t> argb);
// The mode an engine blend name shows as; a name missing from a non-empty catalogue list, or
// matching no mode, is normal.
BlendMode blendFrom(std::string_view name, const service::engine::EngineCatalog* catalogue);
// The title a title generator's parameters describe.
TitleSpec titleSpecOf(const Json& generator);

}  // namespace talvo::bloc::editor::timeline
