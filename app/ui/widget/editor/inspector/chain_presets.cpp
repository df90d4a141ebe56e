/*
 * Offers a clip's effect stack as named presets through a tile with a popup menu. The tile reads
 * the stored list once when built, and each click makes a new menu from the list held in presets_;
 * the chosen entry comes back as a text value that choose turns into an action. A save changes
 * presets_ at once and sends the same change to the store, whose result replaces presets_ when the
 * last write is done. Store, prompt and menu callbacks may come after the tile is gone, so each
 * tests a watch on life_ before it touches a member.
 */
#include "ui/widget/editor/inspector/chain_presets.hpp"

#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/chain_presets_model.hpp"
#include "ui/widget/editor/inspector/chain_presets_parts.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

ChainPresetButton::ChainPresetButton(support::EditorContext& context, std::string clipId)
    : StackTile(kFxPresetTileWidth, fx_glyphs::bookmark, kFxRed, fx_glyphs::layers, tr("fx_chain_menu")),
      context_(context), clipId_(std::move(clipId)) {
    set_name("fx-chain-presets");
    onClick = [this] { openMenu(); };
    auto watch = life_.watch();
    loading_ = project::EffectChainPresetStore::read();
    loading_.onComplete([this, watch] {
        if (!watch || loading_.error()) return;
        auto read = loading_.result();
        loaded_ = true;
        // An empty store list does not replace presets_, which may already hold a preset saved
        // while the read ran.
        if (!read.presets.empty()) presets_ = std::move(read.presets);
    });
}

// Ends the life before the members go, so the watches handed out read as false from here on.
ChainPresetButton::~ChainPresetButton() { life_.end(); }

void ChainPresetButton::openMenu() {
    // The tile keeps only the clip's id and looks it up at each use, as the clip may have changed
    // or gone.
    auto clip = be::byId(*context_.holders.timeline().current().clips, clipId_);
    if (!clip) return;
    // Replaces and destroys the menu of the last click; the tile owns it, and the managed rows go
    // with it.
    menu_ = std::make_unique<Gtk::Menu>();
    menu_->set_name("fx-chain-menu");
    menu_->get_style_context()->add_class("talvo-fx-menu");
    menu_->get_style_context()->add_class("tall");
    auto watch = life_.watch();
    for (const auto& item : presetMenu(presets_, !clip->effects.empty())) {
        if (item.kind == PresetItemKind::divider) {
            menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* entry = Gtk::manage(new Gtk::MenuItem());
        entry->set_name("fx-chain-" + item.value);
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        if (item.kind != PresetItemKind::save) {
            auto* icon = Gtk::manage(new Gtk::Label());
            icon->set_text(support::iconText(item.kind == PresetItemKind::apply ? fx_glyphs::list : fx_glyphs::trash));
            icon->get_style_context()->add_class("talvo-fx-icon");
            if (item.kind == PresetItemKind::remove) tintText(*icon, kFxRed);
            row->pack_start(*icon, false, false);
        }
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(item.text);  // plain text: names are the user's
        // Keeps an underscore in a preset's name from turning into a mnemonic.
        label->set_use_underline(false);
        label->set_xalign(0);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_max_width_chars(36);
        label->set_single_line_mode(true);
        row->pack_start(*label, true, true);
        entry->add(*row);
        entry->set_sensitive(item.enabled);
        // A copy, because item belongs to a list that ends with the loop while the handler lives
        // on.
        const std::string value = item.value;
        entry->signal_activate().connect([this, watch, value] {
            if (watch) choose(value);
        });
        menu_->append(*entry);
    }
    menu_->show_all();
    menu_->attach_to_widget(*this);
    popupBelow(*menu_);
}

void ChainPresetButton::choose(const std::string& value) {
    auto choice = presetChoice(value);
    if (!choice) return;
    switch (choice->kind) {
        case PresetItemKind::save: save(); break;
        case PresetItemKind::apply:
            // presets_ can be replaced by a finished store write while the menu is open, so the
            // index is checked anew.
            if (choice->index < presets_.size())
                context_.holders.timeline().applyEffectChain(clipId_, presets_[choice->index].instantiate());
            break;
        case PresetItemKind::remove:
            if (choice->index < presets_.size()) remove(presets_[choice->index].name);
            break;
        case PresetItemKind::divider: break;
    }
}

void ChainPresetButton::save() {
    auto clip = be::byId(*context_.holders.timeline().current().clips, clipId_);
    if (!clip || clip->effects.empty()) return;
    auto watch = life_.watch();
    auto asking = promptPresetName(context_);
    asking.onComplete([this, watch, asking] {
        if (!watch || asking.error()) return;
        auto typed = asking.result();
        if (!typed) return;
        auto name = presetName(*typed);
        if (!name) return;
        // Looked up again: while the prompt was open the clip may have been edited or deleted, and
        // its present stack is the one to save.
        auto clip = be::byId(*context_.holders.timeline().current().clips, clipId_);
        if (!clip) return;
        be::EffectChainPreset made = presetOf(*name, *clip);
        // Changed here first, so the next menu shows the preset before the store is done.
        presets_ = withPreset(std::move(presets_), made);
        // The store gets a function rather than a list: it works on what is stored at that moment,
        // so presets saved by other tiles survive.
        write([made](ChainPresetList stored) { return withPreset(std::move(stored), made); });
    });
}

void ChainPresetButton::remove(const std::string& name) {
    presets_ = withoutPreset(std::move(presets_), name);
    write([name](ChainPresetList stored) { return withoutPreset(std::move(stored), name); });
}

void ChainPresetButton::write(std::function<ChainPresetList(ChainPresetList)> change) {
    auto watch = life_.watch();
    auto writing = project::EffectChainPresetStore::change(std::move(change));
    // Counted before onComplete, in case the write is already finished and its callback runs at
    // once.
    ++writes_;
    writing.onComplete([this, watch, writing] {
        if (!watch) return;
        --writes_;
        // The store's list holds what other tiles saved meanwhile; the latest write wins here.
        if (!writing.error() && writes_ == 0) presets_ = writing.result();
    });
}

}  // namespace detail

// Gives the text as typed, not trimmed, whether by Enter or the save button; save() passes it
// through presetName.
Task<std::optional<std::string>> promptPresetName(support::EditorContext& context) {
    return context.modals.show<std::string>([&](support::Modal<std::string> modal) {
        auto* entry = Gtk::manage(new Gtk::Entry());
        entry->set_name("fx-chain-name");
        support::showHintWhileEmpty(*entry, tr("fx_chain_name"));
        entry->set_width_chars(28);
        entry->signal_activate().connect([modal, entry] { modal.answer(entry->get_text()); });
        // The entry can take the focus only once it is on screen, hence on map and not here.
        entry->signal_map().connect([entry] { entry->grab_focus(); });
        auto* cancel = Gtk::manage(new Gtk::Button());
        cancel->set_label(tr("curves_cancel"));
        cancel->set_use_underline(false);
        cancel->set_name("fx-chain-cancel");
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* save = Gtk::manage(new Gtk::Button());
        save->set_label(tr("dialog_save"));
        save->set_use_underline(false);
        save->set_name("fx-chain-save-name");
        save->get_style_context()->add_class("suggested-action");
        save->signal_clicked().connect([modal, entry] { modal.answer(entry->get_text()); });
        EditorDialog frame;
        frame.title = tr("fx_chain_save");
        frame.content = dialogWidth(DialogWidth{320}, entry);
        frame.actions = {cancel, save};
        return frame.build();
    });
}

Gtk::Widget* makeChainPresetTile(support::EditorContext& context, std::string clipId) {
    return Gtk::manage(new detail::ChainPresetButton(context, std::move(clipId)));
}

}  // namespace talvo::ui::editor
