#pragma once
// The settings pages: the overview with its hidden developer row, theme, language and developer
// pages, and their list row.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/change_value_dialog.hpp"

namespace pyrane::platform {
class DependencyRegistry;
}

namespace pyrane::ui {

// A list row: leading icon, title, optional subtitle, tap action.
class SettingsTile : public Gtk::Button {
public:
    SettingsTile(const std::string& titleKey, const char* icon, std::function<void()> onTap);
    void setSubtitle(const std::string& text);  // plain text, already translated
    const Gtk::Label& title() const { return title_; }
    const Gtk::Label& subtitle() const { return subtitle_; }

private:
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
};

// The title taps that show the developer row and, twice as many later, hide it again.
class DeveloperUnlock {
public:
    static constexpr int kUnlockTaps = 7;
    static constexpr int kHideTaps = 2 * kUnlockTaps;
    explicit DeveloperUnlock(bool visible = false) : visible_(visible) {}
    // Counts a tap; answers the value to store when the tap reaches a threshold.
    std::optional<bool> tap();
    // The stored value took effect.
    void applied(bool visible) {
        visible_ = visible;
        counter_ = 0;
    }
    void setVisible(bool visible) { visible_ = visible; }
    bool visible() const { return visible_; }
    int counter() const { return counter_; }

private:
    bool visible_;
    int counter_ = 0;
};

// The English and own name of a locale's language ("Polish (Polski)").
std::string languageTitle(const std::string& language);

class SettingsView : public Gtk::Box {
public:
    static constexpr const char* kDevSettingsVisibleKey = "dev_settings_visible";
    explicit SettingsView(const core::Context& parent, platform::DependencyRegistry* registry = nullptr);
    Gtk::Button& titleButton() { return title_; }
    SettingsTile& developerRow() { return developer_; }
    SettingsTile& themeRow() { return theme_; }
    SettingsTile& languageRow() { return language_; }
    const DeveloperUnlock& unlock() const { return unlock_; }

private:
    void onTitleTap();
    core::Context context_;
    platform::DependencyRegistry* registry_;
    DeveloperUnlock unlock_;
    Gtk::Button title_;
    SettingsTile language_;
    SettingsTile theme_;
    Gtk::Separator divider_;
    SettingsTile developer_;
};

class ThemeSettingsView : public Gtk::Box {
public:
    explicit ThemeSettingsView(const core::Context& parent, platform::DependencyRegistry* registry = nullptr);
    std::vector<SettingsTile*> rows() const { return rows_; }

private:
    core::Context context_;
    platform::DependencyRegistry* registry_;
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
    std::vector<SettingsTile*> rows_;
};

class LanguageSettingsView : public Gtk::Box {
public:
    explicit LanguageSettingsView(const core::Context& parent);
    std::vector<SettingsTile*> rows() const { return rows_; }

private:
    core::Context context_;
    std::vector<SettingsTile*> rows_;
};

class DeveloperSettingsView : public Gtk::Overlay {
public:
    explicit DeveloperSettingsView(const core::Context& parent, platform::DependencyRegistry* registry = nullptr);
    SettingsTile* baseUrlRow() { return baseUrl_; }
    ChangeValueDialog& dialog() { return *dialog_; }
    std::vector<Gtk::Switch*> sampleSwitches() const { return switches_; }
    const Gtk::Label& message() const { return message_; }

private:
    core::Context context_;
    platform::DependencyRegistry* registry_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 6};
    SettingsTile* baseUrl_ = nullptr;
    std::vector<Gtk::Switch*> switches_;
    Gtk::Label message_;
    std::unique_ptr<layers::LayerStack> ownLayers_;  // only when no stack is provided above the page
    std::unique_ptr<ChangeValueDialog> dialog_;
};

// The navigation bar's theme switch: on means dark. Its first position comes from the stored mode
// (only dark turns it on); a flip stores dark or light and rebuilds the app, never "system".
class ChangeThemeButton : public Gtk::Switch {
public:
    using ReadMode = std::function<core::Task<ThemeMode>()>;
    using Toggle = std::function<core::Task<void>(const core::Context&, bool dark)>;
    // Both default to the registry's settings service.
    explicit ChangeThemeButton(const core::Context& parent, ReadMode readMode = {}, Toggle toggle = {});
    bool initialRequested() const { return initialRequested_; }

private:
    void flipped();
    core::Context context_;
    ReadMode readMode_;
    Toggle toggle_;
    bool initialRequested_ = false;
    bool settingUp_ = false;
};

}  // namespace pyrane::ui
