/*
 * Holds the fixed catalogue of features that search can find and turns its entries into text for
 * the user. The table stores translation keys, not texts, and label, trail and keywords look them
 * up at each call. An entry's host decides how its trail is put together and which of its fields
 * matter: pages have no anchor, toolbar entries need nothing revealed, and entries in a menu or a
 * panel name the anchor to reveal first. The table is constant, so the functions here share no
 * changing state.
 */
#include "ui/widget/editor/feature_search/ui_feature_model.hpp"

#include <algorithm>

#include "pyrane/platform/localization.hpp"
#include "ui/support/icon_paint.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace {

namespace icons = support::icons;
using H = FeatureHost;

// Search walks the entries in this order; equal scores fall back to the label, so the order only
// breaks ties of equal labels.
constexpr std::array<UiFeature, 66> kFeatures{{
        {"page.media", "tab_media", icons::media, "/editor/media", H::page, "", "", "", false},
        {"page.edit", "nav_edit", icons::film, "/editor/edit", H::page, "", "", "", false},
        {"page.transcript", "nav_transcript", icons::textLines, "/editor/transcript", H::page, "", "", "", true},
        {"page.audio", "tab_audio", icons::audio, "/editor/audio", H::page, "", "", "", false},
        {"page.deliver", "export", icons::rocket, "/editor/deliver", H::page, "", "", "", true},
        {"edit.bin.media", "tab_media", icons::media, "/editor/edit", H::toolbar, "", "edit.bin.media", "", false},
        {"edit.bin.effects", "tab_effects", icons::tune, "/editor/edit", H::toolbar, "", "edit.bin.effects", "", true},
        {"edit.bin.audio", "tab_audio", icons::music, "/editor/edit", H::toolbar, "", "edit.bin.audio", "", false},
        {"edit.bin.transitions", "tab_transitions", icons::filmstrip, "/editor/edit", H::toolbar, "", "edit.bin.transitions", "", true},
        {"edit.bin.notes", "tab_notes", icons::note, "/editor/edit", H::toolbar, "", "edit.bin.notes", "", false},
        {"edit.titles", "toolbar_titles", icons::title, "/editor/edit", H::toolbar, "", "edit.titles", "", true},
        {"edit.addMedia", "add_media", icons::plus, "/editor/edit", H::toolbar, "", "edit.addMedia", "", true},
        {"edit.scopes", "toolbar_scopes", icons::chartBar, "/editor/edit", H::toolbar, "", "edit.scopes", "", true},
        {"edit.ai", "ai_assistant", icons::wand, "/editor/edit", H::toolbar, "", "edit.ai", "", true},
        {"fx.add", "fx_add", icons::plus, "/editor/edit", H::inside, "tab_effects", "fx.add", "edit.bin.effects", true},
        {"fx.chainPresets", "fx_chain_menu", icons::layers, "/editor/edit", H::inside, "tab_effects", "fx.chainPresets", "edit.bin.effects", true},
        {"title.text", "title_text", icons::title, "/editor/edit", H::inside, "title_editor", "title.text", "edit.titles", true},
        {"title.font", "title_font", icons::title, "/editor/edit", H::inside, "title_editor", "title.font", "edit.titles", false},
        {"title.size", "title_size", icons::title, "/editor/edit", H::inside, "title_editor", "title.size", "edit.titles", false},
        {"title.outline", "title_outline", icons::title, "/editor/edit", H::inside, "title_editor", "title.outline", "edit.titles", true},
        {"title.position", "title_position", icons::title, "/editor/edit", H::inside, "title_editor", "title.position", "edit.titles", false},
        {"title.align", "title_align", icons::title, "/editor/edit", H::inside, "title_editor", "title.align", "edit.titles", true},
        {"title.bold", "title_bold", icons::title, "/editor/edit", H::inside, "title_editor", "title.bold", "edit.titles", false},
        {"title.shadow", "title_shadow", icons::title, "/editor/edit", H::inside, "title_editor", "title.shadow", "edit.titles", false},
        {"title.gradient", "title_gradient", icons::title, "/editor/edit", H::inside, "title_editor", "title.gradient", "edit.titles", true},
        {"title.color", "title_color", icons::title, "/editor/edit", H::inside, "title_editor", "title.color", "edit.titles", false},
        {"title.objects", "title_objects", icons::title, "/editor/edit", H::inside, "title_editor", "title.objects", "edit.titles", true},
        {"media.addMedia", "add_media", icons::plus, "/editor/media", H::toolbar, "", "media.addMedia", "", false},
        {"media.storage", "media_storage_title", icons::folderMultiple, "/editor/media", H::toolbar, "", "media.storage", "", true},
        {"transcript.cut", "transcript_cut", icons::contentCut, "/editor/transcript", H::toolbar, "", "transcript.cut", "", true},
        {"transcript.restore", "transcript_restore_all", icons::undo, "/editor/transcript", H::toolbar, "", "transcript.restore", "", false},
        {"transcript.review", "review_title", icons::wand, "/editor/transcript", H::toolbar, "", "transcript.review", "", false},
        {"audio.addTrack", "track_add_audio", icons::music, "/editor/audio", H::toolbar, "", "audio.addTrack", "", true},
        {"file.new", "project_new", icons::file, "/editor/edit", H::topMenu, "nav_file", "file.new", "menu.file", false},
        {"file.open", "project_open", icons::folder, "/editor/edit", H::topMenu, "nav_file", "file.open", "menu.file", false},
        {"file.recent", "project_recent", icons::folder, "/editor/edit", H::topMenu, "nav_file", "file.recent", "menu.file", false},
        {"file.save", "project_save", icons::contentSave, "/editor/edit", H::topMenu, "nav_file", "file.save", "menu.file", false},
        {"file.saveAs", "project_save_as", icons::contentSave, "/editor/edit", H::topMenu, "nav_file", "file.saveAs", "menu.file", false},
        {"file.queue", "queue_title", icons::layers, "/editor/edit", H::topMenu, "nav_file", "file.queue", "menu.file", false},
        {"file.subsImport", "subs_import", icons::textLines, "/editor/edit", H::topMenu, "nav_file", "file.subsImport", "menu.file", true},
        {"file.subsExport", "subs_export", icons::textLines, "/editor/edit", H::topMenu, "nav_file", "file.subsExport", "menu.file", true},
        {"file.settings", "project_settings", icons::cog, "/editor/edit", H::topMenu, "nav_file", "file.settings", "menu.file", false},
        {"edit.undo", "menu_undo", icons::undo, "/editor/edit", H::topMenu, "nav_edit", "edit.undo", "menu.edit", false},
        {"edit.redo", "menu_redo", icons::redo, "/editor/edit", H::topMenu, "nav_edit", "edit.redo", "menu.edit", false},
        {"edit.deleteClip", "menu_delete_clip", icons::trash, "/editor/edit", H::topMenu, "nav_edit", "edit.deleteClip", "menu.edit", false},
        {"edit.rippleDelete", "menu_ripple_delete", icons::trash, "/editor/edit", H::topMenu, "nav_edit", "edit.rippleDelete", "menu.edit", true},
        {"edit.cut", "menu_cut", icons::contentCut, "/editor/edit", H::topMenu, "nav_edit", "edit.cut", "menu.edit", false},
        {"edit.copy", "menu_copy", icons::contentCopy, "/editor/edit", H::topMenu, "nav_edit", "edit.copy", "menu.edit", false},
        {"edit.paste", "menu_paste", icons::contentPaste, "/editor/edit", H::topMenu, "nav_edit", "edit.paste", "menu.edit", false},
        {"edit.duplicate", "menu_duplicate", icons::contentCopy, "/editor/edit", H::topMenu, "nav_edit", "edit.duplicate", "menu.edit", false},
        {"edit.copyEffects", "menu_copy_effects", icons::tune, "/editor/edit", H::topMenu, "nav_edit", "edit.copyEffects", "menu.edit", false},
        {"edit.pasteEffects", "menu_paste_effects", icons::tune, "/editor/edit", H::topMenu, "nav_edit", "edit.pasteEffects", "menu.edit", false},
        {"tools.transcribe", "transcribe_title", icons::textLines, "/editor/edit", H::topMenu, "nav_tools", "tools.transcribe", "menu.tools", true},
        {"tools.translate", "translate_title", icons::textLines, "/editor/edit", H::topMenu, "nav_tools", "tools.translate", "menu.tools", true},
        {"tools.transcript", "transcript_title", icons::textLines, "/editor/transcript", H::topMenu, "nav_tools", "tools.transcript", "menu.tools", false},
        {"tools.silence", "silence_title", icons::volumeOff, "/editor/edit", H::topMenu, "nav_tools", "tools.silence", "menu.tools", true},
        {"tools.scene", "scene_title", icons::filmstrip, "/editor/edit", H::topMenu, "nav_tools", "tools.scene", "menu.tools", true},
        {"tools.highlights", "highlights_title", icons::star, "/editor/edit", H::topMenu, "nav_tools", "tools.highlights", "menu.tools", true},
        {"tools.chapters", "chapters_title", icons::bookmark, "/editor/edit", H::topMenu, "nav_tools", "tools.chapters", "menu.tools", true},
        {"tools.titlegen", "titlegen_title", icons::title, "/editor/edit", H::topMenu, "nav_tools", "tools.titlegen", "menu.tools", false},
        {"tools.subsStyle", "subs_style", icons::title, "/editor/edit", H::topMenu, "nav_tools", "tools.subsStyle", "menu.tools", true},
        {"view.zoomIn", "menu_zoom_in", icons::magnifyPlus, "/editor/edit", H::topMenu, "nav_view", "view.zoomIn", "menu.view", false},
        {"view.zoomOut", "menu_zoom_out", icons::magnifyMinus, "/editor/edit", H::topMenu, "nav_view", "view.zoomOut", "menu.view", false},
        {"view.fit", "menu_fit", icons::magnify, "/editor/edit", H::topMenu, "nav_view", "view.fit", "menu.view", true},
        {"help.shortcuts", "menu_shortcuts", icons::keyboard, "/editor/edit", H::topMenu, "nav_help", "help.shortcuts", "menu.help", false},
        {"help.about", "menu_about", icons::information, "/editor/edit", H::topMenu, "nav_help", "help.about", "menu.help", false},}};

}  // namespace

// The span views a constant table with static storage, so it and pointers into it stay valid for
// the whole run. The array's size is written out by hand and has to follow the entries: one entry
// more than the size does not compile, while a size too large would add blank entries at the end,
// with empty ids and keys, which a walk over the span would meet like the others.
std::span<const UiFeature> uiFeatures() { return kFeatures; }

// Finds only catalogue entries, which is not the same as anchors. The reveal anchors "edit.titles"
// and "edit.bin.effects" are entries too and are found, but "menu.file" and the other menu anchors
// are not, so looking one of them up gives null.
const UiFeature* findUiFeature(std::string_view id) {
    // A linear walk comparing whole ids, case included; with 66 entries no index is needed. Ids
    // have to stay unique, since a second entry with the same id would never be reached. No entry
    // has an empty id, so an empty one gives null.
    auto it = std::ranges::find(kFeatures, id, &UiFeature::id);
    // The pointer leads into the static table: callers neither free it nor need to copy the entry
    // to keep it.
    return it == kFeatures.end() ? nullptr : &*it;
}

// Uses the same keys as the five page entries of the catalogue, so a trail names a page just as
// the page's own result does. The match is exact: "/editor/edit/" with a slash at the end gives an
// empty string. A new page needs a line here besides its entry, or the trails of the toolbar and
// panel features on it would begin with a bare separator.
std::string routeLabel(std::string_view route) {
    using pyrane::platform::tr;
    if (route == "/editor/media") return tr("tab_media");
    if (route == "/editor/edit") return tr("nav_edit");
    if (route == "/editor/transcript") return tr("nav_transcript");
    if (route == "/editor/audio") return tr("tab_audio");
    if (route == "/editor/deliver") return tr("export");
    return {};
}

// Labels are not unique: "page.media" and "edit.bin.media" both use "tab_media", and
// "edit.addMedia" and "media.addMedia" both use "add_media". The trail tells such results apart,
// and code that must identify a feature should go by its id.
std::string UiFeature::label() const { return pyrane::platform::tr(labelKey); }

// Builds the place from the outside in, by host. "fx.add" is inside, so it gives the name of the
// edit page, the separator and the text of "tab_effects". "edit.titles" is on a toolbar and gives
// the same page name followed by the text of "fs_where_toolbar".
std::string UiFeature::trail() const {
    using pyrane::platform::tr;
    // Copied into a string because a string_view cannot be joined to a std::string with +.
    const std::string sep(kTrailSeparator);
    // Pages and toolbar entries have no whereKey, so the lookup is skipped for them; the cases
    // that use `where` belong to hosts whose entries all have one.
    const std::string where = whereKey.empty() ? std::string() : tr(whereKey);
    switch (host) {
        // The route is left out here, as the menu bar is named instead of a page: "file.save"
        // gives the text of "fs_where_topbar", the separator and the text of "nav_file", although
        // its route is the edit page.
        case H::topMenu: return tr("fs_where_topbar") + sep + where;
        case H::toolbar: return routeLabel(route) + sep + tr("fs_where_toolbar");
        case H::inside: return routeLabel(route) + sep + where;
        case H::page: return tr("fs_where_page");
    }
    // Reached only by a host value outside the four enumerators. With no default case in the
    // switch, a compiler can warn when a new enumerator is not handled.
    return {};
}

// For "fx.add" this is "fs_kw_fx.add". The key is built whether or not the entry has keywords, and
// it follows the id, so renaming an id means renaming its translation key as well.
std::string UiFeature::keywordsKey() const { return "fs_kw_" + std::string(id); }

// The flag is checked before the lookup, so no translation is asked for under a key that the
// catalogue does not promise. Setting hasKeywords on an entry therefore goes together with adding
// its "fs_kw_" text.
std::string UiFeature::keywords() const { return hasKeywords ? pyrane::platform::tr(keywordsKey()) : std::string(); }

}  // namespace talvo::ui::widget::editor::feature_search
