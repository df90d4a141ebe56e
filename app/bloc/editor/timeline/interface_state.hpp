#pragma once
// Notes the application keeps beside the engine's document, per engine clip id.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bloc/editor/ordered_map.hpp"
#include "bloc/editor/timeline/record_json.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"

namespace talvo::bloc::editor::timeline {

struct ClipPin {
    double at = 0;  // from the clip's first frame
    std::string text;
    std::string colour = "blue";
    // The category of the clip marker the pin stands for, shown again by every projection.
    MarkerCategory category = MarkerCategory::general;

    // Neither the colour nor the category takes part in equality.
    bool operator==(const ClipPin& o) const { return at == o.at && text == o.text; }
    Json toJson() const;
};

struct ClipPinHash {
    std::size_t operator()(const ClipPin& p) const;
};

// What an effect was given that the engine does not give back as it was: entries it has no place
// for (a colour, text or curve of a parameter it does not know as one), and keys it reads back
// otherwise (the handles of bezier keys, the interpolation of a last key).
struct EffectNote {
    OrderedMap<Keyframes> params;
    OrderedMap<std::uint32_t> colors;
    OrderedMap<std::string> files;
    OrderedMap<std::vector<CurvePoint>> curves;

    bool empty() const { return params.empty() && colors.empty() && files.empty() && curves.empty(); }
    Json toJson() const;
    bool operator==(const EffectNote&) const = default;
};

// The entries of `made` that `held`, the engine's reading of it, does not give back equal. Keys
// count only where the engine holds none of the parameter or holds them on the same frames with
// the same values: a curve the engine changed is its own.
EffectNote effectNoteOf(const ClipEffectInstance& made, const ClipEffectInstance& held);
// The engine's reading of an effect with its note's entries in place, keys under the same rule.
ClipEffectInstance withNote(ClipEffectInstance held, const EffectNote& note);

struct ClipInterfaceStateChanges {
    std::optional<bool> enabled;
    std::optional<std::string> group;
    std::optional<std::string> colour;
    std::optional<std::vector<ClipPin>> pins;
    std::optional<double> heldGain;
    std::optional<Points> heldGainEnv;
    bool clearGroup = false;
    bool clearColour = false;
    bool clearHeld = false;
};

struct ClipInterfaceState {
    bool enabled = true;
    std::optional<std::string> group;
    std::optional<std::string> colour;  // a label colour name
    std::vector<ClipPin> pins;
    // A switched-off clip is silent on the engine; its own gain and gain envelope wait here.
    std::optional<double> heldGain;
    Points heldGainEnv;
    // The clip's own file when the engine holds its bytes as a source imported from another file.
    std::optional<std::string> path;
    // The members of the clip's record the editor does not read, for the next save.
    Json unread;
    // What a title has that the engine's title generator does not keep: the text's gradient and
    // the objects drawn with it.
    bool titleGradient = false;
    std::uint32_t titleGradientColor = 0xFF000000;
    std::vector<TitleItem> titleItems;
    // By the engine id of the effect: what it does not give back of it.
    OrderedMap<EffectNote> effects;

    bool isDefault() const {
        return enabled && !group && !colour && pins.empty() && !heldGain && heldGainEnv.empty() && !path &&
               unread.is_null() && !titleGradient && titleGradientColor == 0xFF000000 && titleItems.empty() &&
               effects.empty();
    }
    ClipInterfaceState copyWith(const ClipInterfaceStateChanges& c) const;
    Json toJson() const;
    bool operator==(const ClipInterfaceState&) const = default;
};

// Only notes that differ from the defaults are stored; changed in place by its own operations.
class InterfaceState {
public:
    ClipInterfaceState of(const std::string& id) const;
    void set(const std::string& id, const ClipInterfaceState& notes);
    void update(const std::string& id, const std::function<ClipInterfaceState(const ClipInterfaceState&)>& f);
    // The ids whose notes carry the group of `id`, in map order; empty when it has none.
    std::vector<std::string> group(const std::string& id) const;
    void ungroup(const std::vector<std::string>& ids);
    void regroup(const std::vector<std::string>& ids, const std::string& group);
    void retain(const std::vector<std::string>& ids);
    std::size_t length() const { return notes_.size(); }
    bool operator==(const InterfaceState& other) const { return notes_ == other.notes_; }

private:
    // In the order the notes came, with an index by id: a project of many clips costs no scan of
    // all notes per clip.
    std::vector<std::pair<std::string, ClipInterfaceState>> notes_;
    std::unordered_map<std::string, std::size_t> at_;
};

}  // namespace talvo::bloc::editor::timeline
