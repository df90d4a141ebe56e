// The editor's shortcut table: every row by a key that reaches it, the order that decides between
// rows sharing a key, modifiers, repeats, text fields and the digits that only act with a multicam.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/view/editor_shortcuts_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::view;
using A = ShortcutAction;

// Short forms of the modifier bits, joined with | wherever a press holds both, as in kCtrl |
// kShift.
constexpr unsigned kShift = mods::shift, kCtrl = mods::control;
// The keypad's 1 and the ! of Shift+1 arrive as key values of their own, different from the plain
// digit '1', so the table has to tell them apart.
constexpr unsigned kKeypad1 = 0xffb1, kExclam = 0x021;
// For plain characters the key value is the character code, so key('k') is 107. The cast through
// unsigned char keeps a negative char from turning into a huge unsigned value.
constexpr unsigned key(char c) { return static_cast<unsigned char>(c); }

// One key press with the answer expected of match(). An empty action with handled true means the
// key is swallowed; with handled false it goes on to whatever has the focus. The amount is
// compared only when an action is expected.
struct Case {
    std::string name;
    KeyInput key;
    std::optional<A> action;  // none: consumed without acting, unless passed
    bool handled = true;
    std::int64_t amount = 0;
    // No angles keeps the digit keys out of play, and 250 frames give the End row its expected
    // 249, the last frame counted from zero.
    ShortcutContext context{.angles = 0, .frames = 250};
};

// A first press outside a text field: repeat, typing and release stay at their defaults, and so
// does the context. Rows that need one of those are written out as a Case instead.
Case acts(std::string name, unsigned keyval, unsigned modifiers, A action, std::int64_t amount = 0) {
    return {std::move(name), {.keyval = keyval, .modifiers = modifiers}, action, true, amount};
}
// Takes a whole KeyInput, so that a passed key can also be a repeat, a release or one typed into a
// text field.
Case passes(std::string name, KeyInput input) { return {std::move(name), input, std::nullopt, false}; }

// Runs one case through match(). The ASSERT below leaves only this function, so the caller's loop
// still goes on to the remaining cases, and the trace names the one that failed.
void expectCase(const Case& c) {
    SCOPED_TRACE(c.name);
    const ShortcutMatch m = match(c.key, c.context);
    EXPECT_EQ(m.handled, c.handled);
    if (c.action) {
        ASSERT_TRUE(m.action.has_value());
        // Compared by name so that a failure prints readable actions instead of enum values.
        EXPECT_EQ(actionName(*m.action), actionName(*c.action));
        EXPECT_EQ(m.amount, c.amount);
    } else {
        // The message is evaluated only when the expectation fails, which is when m.action holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(m.action.has_value()) << actionName(*m.action);
    }
}

TEST(EditorShortcuts, EveryRowActsOnItsKey) {
    // The amounts are signed frame steps for the arrows, -1 or -10 to the left and 1 or 10 to the
    // right, and a target frame for Home and End. Letters come in both cases because Shift changes
    // the key value: Ctrl+Shift+G arrives as 'G', Ctrl+G as 'g'.
    const Case cases[] = {
        acts("Ctrl+K", key('k'), kCtrl, A::openFeatureSearch),
        acts("Space", keys::space, 0, A::togglePlay),
        acts("Ctrl+Space is Space", keys::space, kCtrl | kShift, A::togglePlay),
        acts("Ctrl+Left", keys::left, kCtrl, A::previousStop),
        acts("Ctrl+Shift+Left is the previous stop", keys::left, kCtrl | kShift, A::previousStop),
        acts("Ctrl+Right", keys::right, kCtrl, A::nextStop),
        acts("Left", keys::left, 0, A::stepBack, -1),
        acts("Shift+Left", keys::left, kShift, A::stepBack, -10),
        acts("Right", keys::right, 0, A::stepForward, 1),
        acts("Shift+Right", keys::right, kShift, A::stepForward, 10),
        acts("Ctrl+Shift+G", 'G', kCtrl | kShift, A::ungroup),
        acts("Ctrl+G", key('g'), kCtrl, A::group),
        acts("Ctrl+A", key('a'), kCtrl, A::selectAll),
        acts("Ctrl+Shift+C", 'C', kCtrl | kShift, A::copyEffects),
        acts("Ctrl+Shift+V", 'V', kCtrl | kShift, A::pasteEffects),
        acts("Ctrl+C", key('c'), kCtrl, A::copy),
        acts("Ctrl+X", key('x'), kCtrl, A::cut),
        acts("Ctrl+Shift+X is still the cut", 'X', kCtrl | kShift, A::cut),
        acts("Ctrl+D", key('d'), kCtrl, A::duplicate),
        acts("Ctrl+V", key('v'), kCtrl, A::paste),
        acts("Ctrl+S", key('s'), kCtrl, A::save),
        acts("G", key('g'), 0, A::toggleGuide),
        acts("Shift+G is G", 'G', kShift, A::toggleGuide),
        acts("Home", keys::home, kCtrl, A::seekStart, 0),
        acts("End", keys::end, 0, A::seekEnd, 249),
        acts("I", key('i'), 0, A::zoneIn),
        acts("Ctrl+I is I", key('i'), kCtrl, A::zoneIn),
        acts("O", key('o'), kShift, A::zoneOut),
        acts("Shift+X", 'X', kShift, A::extractZone),
        acts("V", key('v'), 0, A::insertSource),
        acts("B", key('b'), 0, A::overwriteSource),
        acts("( from Shift+9", keys::parenLeft, kShift, A::trimStartToPlayhead),
        acts(")", keys::parenRight, kShift | kCtrl, A::trimEndToPlayhead),
        // Without a selected clip the holder does nothing, yet the key stays consumed.
        acts("U", key('u'), 0, A::addComposition),
        acts("J", key('j'), 0, A::shuttleBackward),
        acts("K", key('k'), 0, A::pause),
        acts("L", key('l'), 0, A::shuttleForward),
        acts("Shift+Delete", keys::del, kShift, A::rippleDelete),
        acts("Shift+Backspace", keys::backSpace, kShift, A::rippleDelete),
        acts("Delete", keys::del, 0, A::remove),
        acts("Ctrl+Delete is Delete", keys::del, kCtrl, A::remove),
        acts("Backspace", keys::backSpace, 0, A::remove),
        acts("Ctrl+Shift+Z", 'Z', kCtrl | kShift, A::redo),
        acts("Ctrl+Z", key('z'), kCtrl, A::undo),
        acts("Ctrl+Y", key('y'), kCtrl, A::redo),
        passes("X alone", {.keyval = key('x')}),
        passes("Ctrl+B", {.keyval = key('b'), .modifiers = kCtrl}),
        passes("Ctrl+U", {.keyval = key('u'), .modifiers = kCtrl}),
        passes("Ctrl+J", {.keyval = key('j'), .modifiers = kCtrl}),
        passes("Shift+1 gives !", {.keyval = kExclam, .modifiers = kShift}),
        passes("a letter of no row", {.keyval = key('q')}),
    };
    for (const Case& c : cases) expectCase(c);
}

TEST(EditorShortcuts, EachRowIsReachableAndTheFirstMatchWins) {
    // Each row answers its own number for its key with just the modifiers it asks for: no row is
    // hidden by an earlier one.
    const auto& rows = shortcutRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ShortcutRow& r = rows[i];
        // Rows that take a class of keys need one sample: '2' for the digits, Delete for the
        // remaining class.
        unsigned keyval = r.keys == KeyClass::key ? r.keyval : r.keys == KeyClass::digits ? key('2') : keys::del;
        // Only modifiers the row demands are set. One it merely tolerates or forbids stays up, so
        // the press is the plainest that should reach the row.
        unsigned modifiers = (r.ctrl == Need::held ? kCtrl : 0) | (r.shift == Need::held ? kShift : 0);
        SCOPED_TRACE(i + 1);
        // Three angles let the digit row answer '2'; with fewer than two it would pass the key on
        // and this row would look unreachable.
        const ShortcutMatch m = match({.keyval = keyval, .modifiers = modifiers}, {.angles = 3, .frames = 10});
        // Row numbers count from one, so the row at index 0 must answer 1. An earlier row taking
        // the key would show up here as a smaller number.
        EXPECT_EQ(m.row, static_cast<int>(i + 1));
    }
}

TEST(EditorShortcuts, RepeatsActOnlyWhereTheRowSaysSo) {
    auto repeat = [](unsigned keyval, unsigned modifiers = 0) {
        return KeyInput{.keyval = keyval, .modifiers = modifiers, .repeat = true};
    };
    // The swallowed repeats expect no action but handled true, unlike the last case, which no row
    // claims and which is passed on. A repeating arrow moves by the same amount as its first
    // press.
    const Case cases[] = {
        // Held Space toggles once: the repeats are swallowed, not passed to the focused button.
        {"Space held", repeat(keys::space), std::nullopt, true},
        {"J held", repeat(key('j')), std::nullopt, true},
        {"K held", repeat(key('k')), std::nullopt, true},
        {"L held", repeat(key('l')), std::nullopt, true},
        {"Right repeats", repeat(keys::right), A::stepForward, true, 1},
        {"Ctrl+Z repeats", repeat(key('z'), kCtrl), A::undo, true},
        {"Ctrl+K repeats", repeat(key('k'), kCtrl), A::openFeatureSearch, true},
        passes("a repeat of no row", repeat(key('q'))),
    };
    for (const Case& c : cases) expectCase(c);
}

TEST(EditorShortcuts, KeyUpAndTextFieldsPassOn) {
    // A key-up must pass for every row, with Ctrl and without, or one press would be answered
    // twice.
    for (const ShortcutRow& r : shortcutRows()) {
        unsigned keyval = r.keys == KeyClass::key ? r.keyval : keys::del;
        EXPECT_FALSE(match({.keyval = keyval, .modifiers = kCtrl, .release = true}, {}).handled);
        EXPECT_FALSE(match({.keyval = keyval, .release = true}, {}).handled);
    }
    // Only the feature search and the save still act while typing, the save also with Shift held.
    // The other keys here go to the text field, so Space, Delete and letters can edit the text.
    const Case cases[] = {
        {"Ctrl+K typing", {.keyval = key('k'), .modifiers = kCtrl, .typing = true}, A::openFeatureSearch},
        {"Ctrl+S typing", {.keyval = 'S', .modifiers = kCtrl | kShift, .typing = true}, A::save},
        passes("Ctrl+Z typing", {.keyval = key('z'), .modifiers = kCtrl, .typing = true}),
        passes("Space typing", {.keyval = keys::space, .typing = true}),
        passes("Delete typing", {.keyval = keys::del, .typing = true}),
        passes("K typing", {.keyval = key('k'), .typing = true}),
        passes("key-up of Space", {.keyval = keys::space, .release = true}),
    };
    for (const Case& c : cases) expectCase(c);
}

TEST(EditorShortcuts, CtrlIsControlSuperOrMetaWithoutAlt) {
    EXPECT_TRUE(ctrlHeld(mods::control));
    EXPECT_TRUE(ctrlHeld(mods::super));
    EXPECT_TRUE(ctrlHeld(mods::meta));
    EXPECT_FALSE(ctrlHeld(mods::meta | mods::alt));
    // The Control bit counts whatever else is held; Alt only cancels the Meta bit when Control is
    // absent.
    EXPECT_TRUE(ctrlHeld(mods::control | mods::meta | mods::alt));
    EXPECT_FALSE(ctrlHeld(mods::alt | mods::shift));
    // The same rule seen through match(): the row's need for Ctrl is met by Super or Meta alone.
    const Case cases[] = {
        acts("Super+Z", key('z'), mods::super, A::undo),
        acts("Meta+Z", key('z'), mods::meta, A::undo),
        // Alt with the Meta bit many keymaps add is not Ctrl: Alt+G is G.
        acts("Alt+G", key('g'), mods::alt | mods::meta, A::toggleGuide),
    };
    for (const Case& c : cases) expectCase(c);
}

TEST(EditorShortcuts, DigitsCutToAnAngleOnlyWhenOneExists) {
    struct DigitCase {
        unsigned keyval;
        unsigned modifiers;
        int angles;
        // Counted from zero, so a digit d asks for angle d - 1: '2' gives 1 and '9' gives 8.
        std::optional<std::int64_t> angle;  // none: passed on
    };
    // A digit acts only with at least two angles, when it is not zero and not above their number,
    // and without Ctrl. With two angles '2' cuts to angle 1 while '3' is passed on.
    const DigitCase cases[] = {
        {key('3'), 0, 2, std::nullopt},  // no third angle
        {key('2'), 0, 2, 1},
        {key('2'), 0, 1, std::nullopt},  // one angle is no multicam
        {key('1'), 0, 0, std::nullopt},
        {key('0'), 0, 4, std::nullopt},
        {kKeypad1, 0, 4, std::nullopt},  // the keypad is not the digit row
        {key('2'), kCtrl, 4, std::nullopt},
        {key('9'), 0, 9, 8},
        {key('1'), kShift, 2, 0},  // layouts that type digits with Shift
    };
    for (const DigitCase& d : cases) {
        SCOPED_TRACE(std::to_string(d.keyval) + " with " + std::to_string(d.angles) + " angles");
        const ShortcutMatch m = match({.keyval = d.keyval, .modifiers = d.modifiers}, {.angles = d.angles});
        EXPECT_EQ(m.handled, d.angle.has_value());
        if (d.angle) {
            // Comparing the optional itself makes a missing action fail the expectation without
            // being dereferenced.
            EXPECT_EQ(m.action, A::switchAngle);
            EXPECT_EQ(m.amount, *d.angle);
        }
    }
}

TEST(EditorShortcuts, EndOnAnEmptySequenceGoesToFrameZero) {
    // End goes to the last frame, frames - 1, held at zero: 100 frames give 99, 1 gives 0, and 0
    // gives 0 instead of -1. The key is consumed even when there is nothing to seek in.
    ShortcutMatch m = match({.keyval = keys::end}, {.frames = 0});
    ASSERT_TRUE(m.handled);
    EXPECT_EQ(m.amount, 0);
    EXPECT_EQ(match({.keyval = keys::end}, {.frames = 1}).amount, 0);
    EXPECT_EQ(match({.keyval = keys::end}, {.frames = 100}).amount, 99);
}

}  // namespace
}  // namespace talvo::testing
