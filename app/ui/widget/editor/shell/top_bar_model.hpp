#pragma once
// The editor's own title bar without the toolkit: its five menus as tables (label, anchor, icon,
// the rule that enables an item, what it runs), the actions it cannot run itself, the layout of
// its three slots and the project's title.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bloc::editor {
struct ActiveProject;
struct PlaybackState;
class TimelineCubit;
class PlaybackCubit;
}  // namespace talvo::bloc::editor
namespace talvo::ui::support {
class EditorHolders;
}

namespace talvo::ui::widget::editor {

// What the bar runs outside the state holders. Each unset field leaves its menu item disabled
// (the account button's two do nothing).
struct TopBarActions {
    std::function<void()> newProject;
    std::function<void()> openProject;
    std::function<void()> openRecent;
    std::function<void()> saveProject;
    std::function<void()> saveProjectAs;
    std::function<void()> addMedia;
    std::function<void()> exportMedia;
    std::function<void()> renderQueue;
    std::function<void()> importSrt;
    std::function<void()> exportSrt;
    std::function<void()> projectSettings;
    // The Tools menu's dialogs by name ("transcribe", "translate", "transcript", "silence",
    // "scene_split", "highlights", "chapters", "title_gen", "subtitle_style").
    std::function<void(std::string_view dialog)> openTool;
    // Whether `openTool` opens the named dialog; unset, every one it is given.
    std::function<bool(std::string_view dialog)> hasTool;
    std::function<void()> showShortcuts;
    std::function<void()> showAbout;
    std::function<void()> showSignIn;
    std::function<void()> showAccount;
};

enum class TopMenu { file, edit, tools, view, help };
inline constexpr TopMenu kTopMenus[] = {TopMenu::file, TopMenu::edit, TopMenu::tools, TopMenu::view, TopMenu::help};
const char* menuLabelKey(TopMenu menu);  // "nav_file" ...
const char* menuAnchorId(TopMenu menu);  // "menu.file" ...

// When an item may be chosen, read from the states at the moment its menu opens.
enum class MenuRule { always, canUndo, canRedo, selection, clipClipboard, selectionAndEffects };

enum class MenuCommand {
    newProject, openProject, openRecent, saveProject, saveProjectAs, addMedia, exportMedia, renderQueue, importSrt,
    exportSrt, projectSettings,
    undo, redo, deleteClip, rippleDelete, cut, copy, paste, duplicate, copyEffects, pasteEffects,
    transcribe, translate, transcript, silence, scenes, highlights, chapters, titleGen, subtitleStyle,
    zoomIn, zoomOut, fitPreview,
    shortcuts, about,
};

// One row of a menu; a divider carries nothing else.
struct MenuRow {
    bool divider = false;
    const char* labelKey = "";
    const char* anchorId = "";  // empty: not a feature anchor
    char32_t icon = 0;
    MenuRule rule = MenuRule::always;
    MenuCommand command = MenuCommand::about;
};

std::span<const MenuRow> menuRows(TopMenu menu);

struct MenuStates {
    bool canUndo = false;
    bool canRedo = false;
    bool selection = false;  // the timeline's selected clip id is set
    bool clipClipboard = false;
    bool effectsClipboard = false;
};
MenuStates menuStates(const bloc::editor::TimelineCubit& timeline);
bool ruleHolds(MenuRule rule, const MenuStates& states);

// The timeline zoom the View menu asks for; the holder clamps it to 1..300.
inline constexpr double kMenuZoomStep = 4;
double zoomedIn(double pixelsPerSecond);
double zoomedOut(double pixelsPerSecond);

// Where Paste puts the clips: the playhead in seconds (25 frames a second without a usable rate).
double pasteTime(const bloc::editor::PlaybackState& playback);

// The items as shown when the menu opens: label key, anchor, icon, whether it may be chosen.
struct MenuItemView {
    bool divider = false;
    std::string labelKey;
    std::string anchorId;
    char32_t icon = 0;
    bool enabled = false;
    MenuCommand command = MenuCommand::about;
};

// Runs the menus' commands on the editor's holders and the actions handed in.
class TopBarCommands {
public:
    TopBarCommands(support::EditorHolders& holders, TopBarActions actions);

    // The menu's items against the holders' states now.
    std::vector<MenuItemView> itemsOf(TopMenu menu) const;
    // Whether the command has something to run (an action outside the holders may be unset).
    bool available(MenuCommand command) const;
    void run(MenuCommand command);
    const TopBarActions& actions() const { return actions_; }

private:
    support::EditorHolders& holders_;
    TopBarActions actions_;
};

// The project's name as the bar shows it: "• " before it while unsaved; "Untitled" without a file.
std::string projectTitle(const bloc::editor::ActiveProject& project);

// Where the bar puts its three slots, each given the width it asked for (its natural width) or
// less: right-aligned right group, left group at 0, the title centred while it fits and otherwise
// kept 12 px clear of both groups.
struct SlotPlace {
    double x = 0;
    double width = 0;
    bool operator==(const SlotPlace&) const = default;
};
struct TopBarPlaces {
    SlotPlace left, title, right;
};
class TopBarLayout {
public:
    static constexpr double kTitleGap = 12;
    static constexpr double kTitleMaxWidth = 360;
    // Widths the slots would like; the title's is capped at kTitleMaxWidth.
    static TopBarPlaces place(double width, double leftWanted, double titleWanted, double rightWanted);
    // The bar never asks for a new layout of its own: only a new size or content does.
    static bool shouldRelayout() { return false; }
};

}  // namespace talvo::ui::widget::editor
