#pragma once
// The editor's global keyboard shortcuts without the toolkit: the table of rows as data and a pure
// match of one key event against it. The window's key handler feeds it GDK key events and runs the
// answered action on the holders.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::bloc::editor {
class PlaybackCubit;
class TimelineCubit;
class SourceCubit;
class MulticamCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::view {

// GDK key values (X keysyms) the table names. Letters and digits are their ASCII codes.
namespace keys {
inline constexpr unsigned space = 0x020;
inline constexpr unsigned parenLeft = 0x028;
inline constexpr unsigned parenRight = 0x029;
inline constexpr unsigned digit0 = 0x030;
inline constexpr unsigned digit9 = 0x039;
inline constexpr unsigned upperA = 0x041;
inline constexpr unsigned upperZ = 0x05a;
inline constexpr unsigned lowerA = 0x061;
inline constexpr unsigned backSpace = 0xff08;
inline constexpr unsigned home = 0xff50;
inline constexpr unsigned left = 0xff51;
inline constexpr unsigned right = 0xff53;
inline constexpr unsigned end = 0xff57;
inline constexpr unsigned del = 0xffff;
}  // namespace keys

// GDK modifier bits, as in a key event's state after the virtual modifiers were added.
namespace mods {
inline constexpr unsigned shift = 1u << 0;
inline constexpr unsigned control = 1u << 2;
inline constexpr unsigned alt = 1u << 3;  // Mod1
inline constexpr unsigned super = 1u << 26;
inline constexpr unsigned meta = 1u << 28;
}  // namespace mods

enum class ShortcutAction {
    openFeatureSearch,
    togglePlay,
    previousStop,
    nextStop,
    stepBack,
    stepForward,
    ungroup,
    group,
    selectAll,
    copyEffects,
    pasteEffects,
    copy,
    cut,
    duplicate,
    paste,
    save,
    toggleGuide,
    seekStart,
    seekEnd,
    zoneIn,
    zoneOut,
    extractZone,
    insertSource,
    overwriteSource,
    trimStartToPlayhead,
    trimEndToPlayhead,
    addComposition,
    shuttleBackward,
    pause,
    shuttleForward,
    switchAngle,
    rippleDelete,
    remove,
    redo,
    undo,
};

// Which keys a row reads: one letter (lower case), one named key, Delete or Backspace, or the digits
// 1 to 9 of the main block.
enum class KeyClass { key, deleteOrBackspace, digits };
// Whether a row wants a modifier held, not held, or does not look at it.
enum class Need { any, held, notHeld };

struct ShortcutRow {
    KeyClass keys;
    unsigned keyval;  // for KeyClass::key: a lower-case letter, "(", ")" or a named key
    Need ctrl;
    Need shift;
    bool repeats;  // false: a repeat is consumed without acting
    ShortcutAction action;
};

inline constexpr std::size_t kShortcutRows = 36;
// First row to last; the first that matches acts.
const std::array<ShortcutRow, kShortcutRows>& shortcutRows();

struct KeyInput {
    unsigned keyval = 0;
    unsigned modifiers = 0;
    bool repeat = false;   // the key was already held
    bool typing = false;   // the keyboard focus is in a text field
    bool release = false;  // key-up
};

// What the table needs of the editor beside the key.
struct ShortcutContext {
    int angles = 0;            // multicam angles
    std::int64_t frames = 0;   // sequence length
};

struct ShortcutMatch {
    bool handled = false;                  // false: passed on unchanged
    std::optional<ShortcutAction> action;  // none while handled: a repeat of a down-only key
    // stepBack/stepForward: signed frames (±1, ±10 with Shift); seekStart/seekEnd: the target
    // frame; switchAngle: the angle index.
    std::int64_t amount = 0;
    int row = 0;  // 1-based; 0 when passed on
};

// Control or Super; Meta too unless Alt is also set, since many keymaps set Meta together with Alt.
bool ctrlHeld(unsigned modifiers);
// Letters compare in lower case.
unsigned lowerKeyval(unsigned keyval);
ShortcutMatch match(const KeyInput& key, const ShortcutContext& context);

std::string_view actionName(ShortcutAction action);

// What the table acts on: the holders, and the editor's feature search, save and composition
// with its feedback.
struct ShortcutTargets {
    bloc::editor::PlaybackCubit& playback;
    bloc::editor::TimelineCubit& timeline;
    bloc::editor::SourceCubit& source;
    bloc::editor::MulticamCubit& multicam;
    std::function<void()> openFeatureSearch;
    std::function<void()> save;
    // Unset: the timeline's own composition, without feedback.
    std::function<void(const std::string& clipId)> addComposition;
};
// The playhead in seconds: the position over the rate, 25 when the rate is not above 0.
double playheadSeconds(const bloc::editor::PlaybackCubit& playback);
// Places the source's in-out range at the playhead, by insert or overwrite; nothing without a
// source or with an empty range.
void placeSource(const bloc::editor::SourceCubit& source, const bloc::editor::PlaybackCubit& playback,
                 bloc::editor::TimelineCubit& timeline, bool insert);
// Matches the key against the table with the holders' state and runs the row's action; answers
// the match (not handled: pass the key on).
ShortcutMatch runShortcut(const KeyInput& key, ShortcutTargets& targets);

}  // namespace talvo::ui::view
