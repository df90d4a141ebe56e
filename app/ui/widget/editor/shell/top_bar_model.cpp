/*
 * Holds the content and the rules of the top bar's menus, and works out where the bar's parts go.
 * Constant tables describe the rows of each menu; itemsOf combines them with a snapshot of the
 * timeline's state and with the callbacks supplied, giving the items to show. run takes the chosen
 * command to one of three places: a callback in TopBarActions, the tool dialog hook, or the
 * timeline and playback holders. projectTitle and TopBarLayout::place are pure helpers for the
 * text and the geometry.
 */
#include "ui/widget/editor/shell/top_bar_model.hpp"

#include <algorithm>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::widget::editor {

namespace {

using C = MenuCommand;
using R = MenuRule;

// MenuRow is filled by position, with the rule before the command, while the parameters here take
// the command first so that the rule can default to always.
constexpr MenuRow item(const char* key, const char* anchor, char32_t icon, MenuCommand command, MenuRule rule = R::always) {
    return MenuRow{false, key, anchor, icon, rule, command};
}
// Only the divider flag is set; itemsOf checks it first and does not read the row's other fields.
constexpr MenuRow kDivider{true};

// Glyphs of the icon font.
namespace glyph {
// These code points lie in Unicode's private use area and mean something only in the icon font, so
// a label showing one must also have that font set. subtitlesIn and transcribe share one glyph.
constexpr char32_t filePlus = 0xF416, folder = 0xF256, history = 0xF2DA, save = 0xF193, saveAll = 0xF194,
                   importFile = 0xF220, exportOut = 0xF207, queue = 0xF411, subtitlesIn = 0xF15E,
                   subtitlesOut = 0xF21D, settings = 0xF493, undo = 0xF54C, redo = 0xF44E, trash = 0xF1C0,
                   rippleDelete = 0xF03F, cut = 0xF190, copy = 0xF18F, paste = 0xF192, duplicate = 0xF191,
                   copyEffects = 0xF068, pasteEffects = 0xF639, transcribe = 0xF15E, translate = 0xF5CA,
                   transcript = 0xF219, silence = 0xF581, scenes = 0xF230, highlights = 0xF4CE, chapters = 0xF0C0,
                   titleGen = 0xF5F4, subtitleStyle = 0xF284, zoomIn = 0xF34B, zoomOut = 0xF34A, fit = 0xF293,
                   keyboard = 0xF30C, about = 0xF2FD;
}  // namespace glyph

// None of these rows names a rule, so each is enabled exactly when its callback in TopBarActions
// is set. The two rows with an empty anchor id get no search anchor in the pop-up.
constexpr MenuRow kFile[] = {
    item("project_new", "file.new", glyph::filePlus, C::newProject),
    item("project_open", "file.open", glyph::folder, C::openProject),
    item("project_recent", "file.recent", glyph::history, C::openRecent),
    item("project_save", "file.save", glyph::save, C::saveProject),
    item("project_save_as", "file.saveAs", glyph::saveAll, C::saveProjectAs),
    kDivider,
    item("add_media", "", glyph::importFile, C::addMedia),
    item("export", "", glyph::exportOut, C::exportMedia),
    item("queue_title", "file.queue", glyph::queue, C::renderQueue),
    kDivider,
    item("subs_import", "file.subsImport", glyph::subtitlesIn, C::importSrt),
    item("subs_export", "file.subsExport", glyph::subtitlesOut, C::exportSrt),
    kDivider,
    item("project_settings", "file.settings", glyph::settings, C::projectSettings),
};

// These commands act on the timeline holder, so their state comes from the rules alone. Paste
// needs only a copied clip, while pasting effects needs both a target selection and copied
// effects.
constexpr MenuRow kEdit[] = {
    item("menu_undo", "edit.undo", glyph::undo, C::undo, R::canUndo),
    item("menu_redo", "edit.redo", glyph::redo, C::redo, R::canRedo),
    kDivider,
    item("menu_delete_clip", "edit.deleteClip", glyph::trash, C::deleteClip, R::selection),
    item("menu_ripple_delete", "edit.rippleDelete", glyph::rippleDelete, C::rippleDelete, R::selection),
    kDivider,
    item("menu_cut", "edit.cut", glyph::cut, C::cut, R::selection),
    item("menu_copy", "edit.copy", glyph::copy, C::copy, R::selection),
    item("menu_paste", "edit.paste", glyph::paste, C::paste, R::clipClipboard),
    item("menu_duplicate", "edit.duplicate", glyph::duplicate, C::duplicate, R::selection),
    kDivider,
    item("menu_copy_effects", "edit.copyEffects", glyph::copyEffects, C::copyEffects, R::selection),
    item("menu_paste_effects", "edit.pasteEffects", glyph::pasteEffects, C::pasteEffects, R::selectionAndEffects),
};

// The label key, the anchor id and the dialog name are separate identifiers: the scenes row uses
// "scene_title" and "tools.scene", but opens the dialog "scene_split" through toolDialog.
constexpr MenuRow kTools[] = {
    item("transcribe_title", "tools.transcribe", glyph::transcribe, C::transcribe),
    item("translate_title", "tools.translate", glyph::translate, C::translate),
    item("transcript_title", "tools.transcript", glyph::transcript, C::transcript),
    kDivider,
    item("silence_title", "tools.silence", glyph::silence, C::silence),
    item("scene_title", "tools.scene", glyph::scenes, C::scenes),
    item("highlights_title", "tools.highlights", glyph::highlights, C::highlights),
    item("chapters_title", "tools.chapters", glyph::chapters, C::chapters),
    kDivider,
    item("titlegen_title", "tools.titlegen", glyph::titleGen, C::titleGen),
    item("subs_style", "tools.subsStyle", glyph::subtitleStyle, C::subtitleStyle),
};

// With no rule and no callback behind them, these rows are always enabled.
constexpr MenuRow kView[] = {
    item("menu_zoom_in", "view.zoomIn", glyph::zoomIn, C::zoomIn),
    item("menu_zoom_out", "view.zoomOut", glyph::zoomOut, C::zoomOut),
    kDivider,
    item("menu_fit", "view.fit", glyph::fit, C::fitPreview),
};

constexpr MenuRow kHelp[] = {
    item("menu_shortcuts", "help.shortcuts", glyph::keyboard, C::shortcuts),
    item("menu_about", "help.about", glyph::about, C::about),
};

// The Tools menu's dialog names, as the dialog hook knows them.
const char* toolDialog(MenuCommand command) {
    // A null result means that the command is not a tool. Both available and run rely on that, so
    // a new tool needs a case here as well as a row in kTools.
    switch (command) {
        case C::transcribe: return "transcribe";
        case C::translate: return "translate";
        case C::transcript: return "transcript";
        case C::silence: return "silence";
        case C::scenes: return "scene_split";
        case C::highlights: return "highlights";
        case C::chapters: return "chapters";
        case C::titleGen: return "title_gen";
        case C::subtitleStyle: return "subtitle_style";
        default: return nullptr;
    }
}

// The action of a command run outside the holders; null for the holders' own.
const std::function<void()>* actionOf(const TopBarActions& a, MenuCommand command) {
    // Returns a pointer to the callback, so callers can tell two cases apart: null means the
    // command belongs elsewhere, while a pointer to an empty function means it belongs here but
    // nobody supplied it. The pointer is valid only as long as the TopBarActions passed in.
    switch (command) {
        case C::newProject: return &a.newProject;
        case C::openProject: return &a.openProject;
        case C::openRecent: return &a.openRecent;
        case C::saveProject: return &a.saveProject;
        case C::saveProjectAs: return &a.saveProjectAs;
        case C::addMedia: return &a.addMedia;
        case C::exportMedia: return &a.exportMedia;
        case C::renderQueue: return &a.renderQueue;
        case C::importSrt: return &a.importSrt;
        case C::exportSrt: return &a.exportSrt;
        case C::projectSettings: return &a.projectSettings;
        case C::shortcuts: return &a.showShortcuts;
        case C::about: return &a.showAbout;
        default: return nullptr;
    }
}

}  // namespace

const char* menuLabelKey(TopMenu menu) {
    switch (menu) {
        case TopMenu::file: return "nav_file";
        case TopMenu::edit: return "nav_edit";
        case TopMenu::tools: return "nav_tools";
        case TopMenu::view: return "nav_view";
        case TopMenu::help: return "nav_help";
    }
    // Reached only for a value outside the enumerators; with no default case, a compiler can warn
    // when a new menu is left out of the switch.
    return "";
}

const char* menuAnchorId(TopMenu menu) {
    switch (menu) {
        case TopMenu::file: return "menu.file";
        case TopMenu::edit: return "menu.edit";
        case TopMenu::tools: return "menu.tools";
        case TopMenu::view: return "menu.view";
        case TopMenu::help: return "menu.help";
    }
    return "";
}

// The spans point into constant tables with static storage, so callers may keep them without
// copying the rows.
std::span<const MenuRow> menuRows(TopMenu menu) {
    switch (menu) {
        case TopMenu::file: return kFile;
        case TopMenu::edit: return kEdit;
        case TopMenu::tools: return kTools;
        case TopMenu::view: return kView;
        case TopMenu::help: return kHelp;
    }
    return {};
}

MenuStates menuStates(const bloc::editor::TimelineCubit& timeline) {
    const auto& s = timeline.current();
    // An id that is present but empty counts as no selection, so both tests are needed before the
    // selection commands are enabled.
    return {.canUndo = s.canUndo,
            .canRedo = s.canRedo,
            .selection = s.selectedId && !s.selectedId->empty(),
            .clipClipboard = timeline.hasClipboard(),
            .effectsClipboard = timeline.hasEffectsClipboard()};
}

bool ruleHolds(MenuRule rule, const MenuStates& s) {
    switch (rule) {
        case R::always: return true;
        case R::canUndo: return s.canUndo;
        case R::canRedo: return s.canRedo;
        case R::selection: return s.selection;
        case R::clipClipboard: return s.clipClipboard;
        // Copied effects alone are not enough: without a selected clip there is nothing to put
        // them on.
        case R::selectionAndEffects: return s.selection && s.effectsClipboard;
    }
    return false;
}

double pasteTime(const bloc::editor::PlaybackState& playback) { return ui::editor::timeline::playheadSeconds(playback); }

// The step is added, not multiplied, so zooming in and then out returns to the same scale. No
// limit is applied in these helpers; run passes the result to setZoom as it is.
double zoomedIn(double pixelsPerSecond) { return pixelsPerSecond + kMenuZoomStep; }
double zoomedOut(double pixelsPerSecond) { return pixelsPerSecond - kMenuZoomStep; }

TopBarCommands::TopBarCommands(support::EditorHolders& holders, TopBarActions actions)
    : holders_(holders), actions_(std::move(actions)) {}

bool TopBarCommands::available(MenuCommand command) const {
    // A command with a callback of its own is available exactly when that callback is set, and the
    // tool check below is not consulted.
    if (const auto* action = actionOf(actions_, command)) return bool(*action);
    // Tools need openTool. hasTool is an optional filter: if it is not set, each tool counts as
    // present; if it is set, it decides by dialog name.
    if (const char* dialog = toolDialog(command))
        return actions_.openTool && (!actions_.hasTool || actions_.hasTool(dialog));
    return true;
}

std::vector<MenuItemView> TopBarCommands::itemsOf(TopMenu menu) const {
    // One snapshot serves the whole menu, so all its rows are judged by the same state.
    const MenuStates states = menuStates(holders_.timeline());
    std::vector<MenuItemView> items;
    for (const MenuRow& row : menuRows(menu)) {
        if (row.divider) {
            items.push_back({.divider = true});
            continue;
        }
        // A row is enabled only if its rule holds and something can carry the command out: with a
        // clip selected, cut is enabled, while export stays grey until exportMedia is set.
        items.push_back({.labelKey = row.labelKey,
                         .anchorId = row.anchorId,
                         .icon = row.icon,
                         .enabled = ruleHolds(row.rule, states) && available(row.command),
                         .command = row.command});
    }
    return items;
}

void TopBarCommands::run(MenuCommand command) {
    // Follows the same order as available: own callbacks, then tools, then the holders. An unset
    // callback ends the call here instead of falling through to the timeline. The row's rule is
    // applied in itemsOf and not repeated here.
    if (const auto* action = actionOf(actions_, command)) {
        if (*action) (*action)();
        return;
    }
    if (const char* dialog = toolDialog(command)) {
        if (actions_.openTool) actions_.openTool(dialog);
        return;
    }
    auto& timeline = holders_.timeline();
    switch (command) {
        case C::undo: timeline.undo(); break;
        case C::redo: timeline.redo(); break;
        case C::deleteClip: timeline.removeSelected(); break;
        case C::rippleDelete: timeline.rippleDeleteSelected(); break;
        case C::cut: timeline.cutSelected(); break;
        case C::copy: timeline.copySelected(); break;
        case C::paste: {
            // Started, not awaited: the holder finishes it on its own.
            auto pasting = timeline.pasteAt(pasteTime(holders_.playback().state()));
            break;
        }
        case C::duplicate: timeline.duplicateSelected(); break;
        case C::copyEffects: timeline.copyEffects(); break;
        case C::pasteEffects: timeline.pasteEffects(); break;
        case C::zoomIn: timeline.setZoom(zoomedIn(timeline.current().pixelsPerSecond)); break;
        case C::zoomOut: timeline.setZoom(zoomedOut(timeline.current().pixelsPerSecond)); break;
        case C::fitPreview:
            // Fitting resets two things: the preview's explicit zoom is cleared with nullopt, and
            // the timeline is fitted to its view.
            holders_.playback().setPreviewZoom(std::nullopt);
            timeline.fitToView();
            break;
        default: break;
    }
}

std::string projectTitle(const bloc::editor::ActiveProject& project) {
    const auto name = project.name();
    // A project without a name shows the translated "project_untitled" text, so the title is not
    // left blank.
    const std::string shown = name ? support::displayName(*name) : pyrane::platform::tr("project_untitled");
    // Unsaved changes put a bullet and a space in front: a shown name "Trip" becomes "• Trip"
    // while the project is dirty.
    return project.dirty ? "\u2022 " + shown : shown;
}

TopBarPlaces TopBarLayout::place(double width, double leftWanted, double titleWanted, double rightWanted) {
    // Space is given out by priority: the right group first, then the left, then the title. A
    // negative width counts as 0, which keeps the clamps below valid.
    const double w = std::max(0.0, width);
    const double right = std::clamp(rightWanted, 0.0, w);
    // The left group gets at most what the right one leaves: at width 300 with 120 wanted on the
    // right and 400 on the left, the left gets 180 and the title 0, which makes TopBarSlots hide
    // the title.
    const double left = std::clamp(leftWanted, 0.0, std::max(0.0, w - right));
    const double title = std::clamp(std::min(titleWanted, kTitleMaxWidth), 0.0, std::max(0.0, w - left - right - 2 * kTitleGap));
    const double low = left + kTitleGap;
    // The upper limit is never allowed below the lower one, since std::clamp is undefined for
    // reversed bounds; in a crowded bar the title then simply starts at low.
    const double high = std::max(low, w - right - kTitleGap - title);
    // The title is centred on the whole bar, not on the free space, and moves only when a group is
    // in the way. At width 1000 with left 400, title 200 and right 300, the centre would put it at
    // 400, so it is pushed to 400 plus the gap, provided the gap is at most 50.
    const double x = std::clamp((w - title) / 2, low, high);
    return {.left = {0, left}, .title = {x, title}, .right = {w - right, right}};
}

}  // namespace talvo::ui::widget::editor
