/*
 * Turns one key event into at most one editor action. match() depends on its arguments and a
 * constant table: it folds the key to lower case, reduces the modifier bits to two flags and walks
 * the rows from the top, so row order decides between overlapping shortcuts. runShortcut() takes
 * the angle count and the length from the holders, calls match(), carries out the answered action
 * on them and returns the match, so that the caller knows whether the key was taken. Playback
 * counts in frames while the timeline calls take seconds, so positions are converted with a rate
 * that falls back to 25.
 */
#include "ui/view/editor_shortcuts_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::view {

namespace {

using A = ShortcutAction;
using K = KeyClass;

constexpr ShortcutRow row(unsigned key, Need ctrl, Need shift, bool repeats, A action) {
    return {K::key, key, ctrl, shift, repeats, action};
}
constexpr unsigned letter(char c) { return static_cast<unsigned char>(c); }

constexpr Need any = Need::any, held = Need::held, notHeld = Need::notHeld;
constexpr bool act = true, downOnly = false;

// Order matters: a row that ignores Shift also accepts it, so the Shift variant has to stand above
// it. Ctrl+Shift+G stops at ungroup; with the two rows swapped, group would take it. A new row
// needs kShortcutRows raised as well: too many rows do not compile, and too few leave a zeroed row
// at the end that matches keyval 0 as openFeatureSearch.
constexpr std::array<ShortcutRow, kShortcutRows> kRows{{
    row(letter('k'), held, any, act, A::openFeatureSearch),
    row(keys::space, any, any, downOnly, A::togglePlay),
    row(keys::left, held, any, act, A::previousStop),
    row(keys::right, held, any, act, A::nextStop),
    row(keys::left, notHeld, any, act, A::stepBack),
    row(keys::right, notHeld, any, act, A::stepForward),
    row(letter('g'), held, held, act, A::ungroup),
    row(letter('g'), held, any, act, A::group),
    row(letter('a'), held, any, act, A::selectAll),
    row(letter('c'), held, held, act, A::copyEffects),
    row(letter('v'), held, held, act, A::pasteEffects),
    row(letter('c'), held, any, act, A::copy),
    row(letter('x'), held, any, act, A::cut),
    row(letter('d'), held, any, act, A::duplicate),
    row(letter('v'), held, any, act, A::paste),
    row(letter('s'), held, any, act, A::save),
    row(letter('g'), notHeld, any, act, A::toggleGuide),
    row(keys::home, any, any, act, A::seekStart),
    row(keys::end, any, any, act, A::seekEnd),
    row(letter('i'), any, any, act, A::zoneIn),
    row(letter('o'), any, any, act, A::zoneOut),
    // Ctrl+X was taken by the cut above.
    row(letter('x'), any, held, act, A::extractZone),
    row(letter('v'), notHeld, any, act, A::insertSource),
    row(letter('b'), notHeld, any, act, A::overwriteSource),
    row(keys::parenLeft, any, any, act, A::trimStartToPlayhead),
    row(keys::parenRight, any, any, act, A::trimEndToPlayhead),
    row(letter('u'), notHeld, any, act, A::addComposition),
    row(letter('j'), notHeld, any, downOnly, A::shuttleBackward),
    row(letter('k'), notHeld, any, downOnly, A::pause),
    row(letter('l'), notHeld, any, downOnly, A::shuttleForward),
    {K::digits, 0, notHeld, any, act, A::switchAngle},
    {K::deleteOrBackspace, 0, any, held, act, A::rippleDelete},
    {K::deleteOrBackspace, 0, any, notHeld, act, A::remove},
    row(letter('z'), held, held, act, A::redo),
    row(letter('z'), held, any, act, A::undo),
    row(letter('y'), held, any, act, A::redo),
}};

bool meets(Need need, bool isHeld) { return need == Need::any || (need == Need::held) == isHeld; }

// The lower bound is exclusive, so 0 does not match: match() computes the angle index as the digit
// minus 1, and 0 would give -1.
bool isDigit(unsigned keyval) { return keyval > keys::digit0 && keyval <= keys::digit9; }

// Expects a key already folded by lowerKeyval(): letter rows hold lower-case codes, and an
// upper-case K would equal none of them. The keyval of the two group classes is not read, hence
// the 0 in their rows.
bool keyMatches(const ShortcutRow& r, unsigned keyval) {
    switch (r.keys) {
        case K::key: return keyval == r.keyval;
        case K::deleteOrBackspace: return keyval == keys::del || keyval == keys::backSpace;
        case K::digits: return isDigit(keyval);
    }
    return false;
}

}  // namespace

const std::array<ShortcutRow, kShortcutRows>& shortcutRows() { return kRows; }

// Control and Super are tested first, so Ctrl+Alt still counts as Ctrl when Meta is reported with
// it; the Alt exclusion affects Meta alone.
bool ctrlHeld(unsigned modifiers) {
    if (modifiers & (mods::control | mods::super)) return true;
    return (modifiers & mods::meta) && !(modifiers & mods::alt);
}

// Moves A to Z up by 0x20 and returns other values as they are: 0x4B (K) becomes 0x6B (k). Needed
// because GDK reports the upper-case value under Shift or Caps Lock.
unsigned lowerKeyval(unsigned keyval) {
    return keyval >= keys::upperA && keyval <= keys::upperZ ? keyval + (keys::lowerA - keys::upperA) : keyval;
}

ShortcutMatch match(const KeyInput& key, const ShortcutContext& context) {
    if (key.release) return {};
    const unsigned keyval = lowerKeyval(key.keyval);
    const bool ctrl = ctrlHeld(key.modifiers);
    const bool shift = (key.modifiers & mods::shift) != 0;
    // A text field keeps its keys, Ctrl+K and Ctrl+S aside.
    if (key.typing && !(ctrl && (keyval == letter('k') || keyval == letter('s')))) return {};
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const ShortcutRow& r = kRows[i];
        if (!keyMatches(r, keyval) || !meets(r.ctrl, ctrl) || !meets(r.shift, shift)) continue;
        // amount stays 0 unless the action needs a number; seekStart relies on that 0 as its
        // target frame.
        ShortcutMatch m{.handled = true, .action = r.action, .amount = 0, .row = static_cast<int>(i + 1)};
        switch (r.action) {
            case A::stepBack: m.amount = shift ? -10 : -1; break;
            case A::stepForward: m.amount = shift ? 10 : 1; break;
            // The last frame is one below the length: 250 frames give 249. An empty sequence gives
            // max(-1, 0), so the target stays at 0.
            case A::seekEnd: m.amount = std::max<std::int64_t>(context.frames - 1, 0); break;
            case A::switchAngle: {
                // Key 3 has code 0x33, so 0x33 - 0x30 - 1 gives index 2, which needs at least
                // three angles.
                const int index = static_cast<int>(keyval - keys::digit0) - 1;
                // Without a multicam to switch the digit belongs to whoever else wants it.
                if (context.angles < 2 || index >= context.angles) return {};
                m.amount = index;
                break;
            }
            default: break;
        }
        // A repeat of a downOnly row stays handled but loses its action: holding Space toggles
        // playback once, and the repeats are not reported as free for others.
        if (key.repeat && !r.repeats) m.action.reset();
        return m;
    }
    return {};
}

// The switch has no default, so a compiler that checks enum switches can point at an action added
// without a name.
std::string_view actionName(ShortcutAction action) {
    switch (action) {
        case A::openFeatureSearch: return "openFeatureSearch";
        case A::togglePlay: return "togglePlay";
        case A::previousStop: return "previousStop";
        case A::nextStop: return "nextStop";
        case A::stepBack: return "stepBack";
        case A::stepForward: return "stepForward";
        case A::ungroup: return "ungroup";
        case A::group: return "group";
        case A::selectAll: return "selectAll";
        case A::copyEffects: return "copyEffects";
        case A::pasteEffects: return "pasteEffects";
        case A::copy: return "copy";
        case A::cut: return "cut";
        case A::duplicate: return "duplicate";
        case A::paste: return "paste";
        case A::save: return "save";
        case A::toggleGuide: return "toggleGuide";
        case A::seekStart: return "seekStart";
        case A::seekEnd: return "seekEnd";
        case A::zoneIn: return "zoneIn";
        case A::zoneOut: return "zoneOut";
        case A::extractZone: return "extractZone";
        case A::insertSource: return "insertSource";
        case A::overwriteSource: return "overwriteSource";
        case A::trimStartToPlayhead: return "trimStartToPlayhead";
        case A::trimEndToPlayhead: return "trimEndToPlayhead";
        case A::addComposition: return "addComposition";
        case A::shuttleBackward: return "shuttleBackward";
        case A::pause: return "pause";
        case A::shuttleForward: return "shuttleForward";
        case A::switchAngle: return "switchAngle";
        case A::rippleDelete: return "rippleDelete";
        case A::remove: return "remove";
        case A::redo: return "redo";
        case A::undo: return "undo";
    }
    return "?";
}

double playheadSeconds(const bloc::editor::PlaybackCubit& playback) {
    const auto& s = playback.state();
    // An infinite rate also falls back to 25, since dividing by it would put the playhead at 0
    // wherever it stands. Position 50 at rate 25 is 2.0 seconds.
    const double rate = std::isfinite(s.rate) && s.rate > 0 ? s.rate : 25.0;
    return static_cast<double>(s.position) / rate;
}

namespace {

// Has to keep the same fallback as playheadSeconds(): gotoStop() turns seconds back into frames
// with it, and two different rates would land on the wrong frame.
double rateOf(const bloc::editor::PlaybackCubit& playback) {
    const double r = playback.state().rate;
    return std::isfinite(r) && r > 0 ? r : 25.0;
}

// Looks for the neighbouring stop in seconds, then seeks in frames: a stop at 2.0 seconds with
// rate 25 is frame 50. Rounding absorbs the floating-point error of the conversion. With no stop
// in that direction the playhead stays where it is.
void gotoStop(ShortcutTargets& t, bool forward) {
    const double now = playheadSeconds(t.playback);
    const auto stop = forward ? t.timeline.nextStop(now) : t.timeline.prevStop(now);
    if (stop) (void)t.playback.seek(bloc::editor::roundToInt(*stop * rateOf(t.playback)));
}

}  // namespace

void placeSource(const bloc::editor::SourceCubit& source, const bloc::editor::PlaybackCubit& playback,
                 bloc::editor::TimelineCubit& timeline, bool insert) {
    const auto& clip = source.state();
    // The length passed below is out minus in, so the range must run forwards: in 2 and out 5
    // places 3 seconds taken from second 2 of the source. An equal or reversed pair ends here
    // without a message.
    if (!clip || !(clip->outPoint > clip->inPoint)) return;
    (void)timeline.placeSource(clip->hasAudio, insert, clip->label, clip->path, playheadSeconds(playback),
                               clip->outPoint - clip->inPoint, clip->inPoint);
}

ShortcutMatch runShortcut(const KeyInput& key, ShortcutTargets& t) {
    const ShortcutContext context{.angles = static_cast<int>(t.multicam.state().angles.size()),
                                  .frames = t.playback.state().frames};
    const ShortcutMatch m = match(key, context);
    // Covers two cases: a key that no row took, and a swallowed repeat, which still goes back as
    // handled.
    if (!m.action) return m;
    // Read once before the action runs, so the actions that take a time use the playhead as it was
    // at the key press.
    const double at = playheadSeconds(t.playback);
    auto& tl = t.timeline;
    switch (*m.action) {
        case A::openFeatureSearch:
            // An unset callback makes the action do nothing, yet the key still counts as handled.
            // The same holds for save below.
            if (t.openFeatureSearch) t.openFeatureSearch();
            break;
        case A::togglePlay: (void)t.playback.togglePlay(); break;
        case A::previousStop: gotoStop(t, false); break;
        case A::nextStop: gotoStop(t, true); break;
        case A::stepBack:
        case A::stepForward: (void)t.playback.seekRelative(m.amount); break;
        case A::ungroup: tl.ungroupSelected(); break;
        case A::group: tl.groupSelected(); break;
        case A::selectAll: tl.selectAll(); break;
        case A::copyEffects: tl.copyEffects(); break;
        case A::pasteEffects: tl.pasteEffects(); break;
        case A::copy: tl.copySelected(); break;
        case A::cut: tl.cutSelected(); break;
        case A::duplicate: tl.duplicateSelected(); break;
        case A::paste: (void)tl.pasteAt(at); break;
        case A::save:
            if (t.save) t.save();
            break;
        case A::toggleGuide: tl.toggleGuide(at); break;
        case A::seekStart:
        case A::seekEnd: (void)t.playback.seek(m.amount); break;
        case A::zoneIn: tl.setZoneIn(at); break;
        case A::zoneOut: tl.setZoneOut(at); break;
        case A::extractZone: tl.extractZone(); break;
        case A::insertSource: placeSource(t.source, t.playback, t.timeline, true); break;
        case A::overwriteSource: placeSource(t.source, t.playback, t.timeline, false); break;
        case A::trimStartToPlayhead: tl.resizeStartToCursor(at); break;
        case A::trimEndToPlayhead: tl.resizeEndToCursor(at); break;
        case A::addComposition:
            if (const auto& id = tl.state()->selectedId; id && !id->empty()) {
                if (t.addComposition) t.addComposition(*id);
                else (void)tl.addComposition(*id);
            }
            break;
        case A::shuttleBackward: (void)t.playback.shuttleBackward(); break;
        case A::pause: (void)t.playback.pause(); break;
        case A::shuttleForward: (void)t.playback.shuttleForward(); break;
        // The cast cannot see a negative number: match() lets through indices from 0 to the angle
        // count minus 1.
        case A::switchAngle: t.multicam.switchTo(static_cast<std::size_t>(m.amount), at); break;
        case A::rippleDelete: tl.rippleDeleteSelected(); break;
        case A::remove: tl.removeSelected(); break;
        case A::redo: tl.redo(); break;
        case A::undo: tl.undo(); break;
    }
    return m;
}

}  // namespace talvo::ui::view
