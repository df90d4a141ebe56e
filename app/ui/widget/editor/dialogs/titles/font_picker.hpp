#pragma once
// The font picker: a modal list of every installed family drawn in its own face, with a search
// and a sample, and the form row that shows the current family and opens it.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::platform {
class SystemFonts;
}
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

class FontCatalog;

// The process's font index as the dialogs see it: the system's, unless a scope installed another.
FontCatalog& fontCatalog();
// Puts the catalogue over `fonts` in place of the process's one for the life of the object.
class ScopedFontCatalog {
public:
    explicit ScopedFontCatalog(platform::SystemFonts& fonts);
    ~ScopedFontCatalog();
    ScopedFontCatalog(const ScopedFontCatalog&) = delete;
    ScopedFontCatalog& operator=(const ScopedFontCatalog&) = delete;

private:
    FontCatalog* previous_;
    std::unique_ptr<FontCatalog> own_;
};

class FontPickerDialog {
public:
    // The chosen family (empty for the default face), or none when cancelled or dismissed.
    static pyrane::core::Task<std::optional<std::string>> show(support::EditorContext& context, std::string current);
};

namespace detail {
// One line showing the family (or the fallback when it is empty), in the family's own face once
// it is checked and usable.
class FamilyLabel : public Gtk::Label {
public:
    FamilyLabel(std::string family, std::string fallback, double size);
    void setFamily(std::string family);

private:
    std::string fallback_;
    double size_;
};
}  // namespace detail

// The label in a 70-wide column, then a 34-high box with the family and a drop-down arrow that
// opens the picker; a result (also the unchanged family) goes to `changed`.
class FontPickerField : public Gtk::Box {
public:
    FontPickerField(support::EditorContext& context, const std::string& label, std::string value,
                    std::function<void(std::string)> changed);
    void setValue(std::string value);

private:
    support::EditorContext& context_;
    std::string value_;
    std::function<void(std::string)> changed_;
    Gtk::Label label_;
    Gtk::Button box_;
    detail::FamilyLabel family_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
