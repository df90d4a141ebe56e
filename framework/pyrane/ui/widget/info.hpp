#pragma once
// The framework's small marks: the error line, the "new" badge, the empty and no-results marks,
// the product title and a creation stage's title.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/info_model.hpp"

namespace pyrane::ui {

class ErrorInfo : public Gtk::Box {
public:
    explicit ErrorInfo(const std::optional<std::string>& message = std::nullopt);
    const Gtk::Label& label() const { return label_; }

private:
    Gtk::Label label_;
};

// A pill shaded from cyan to the primary colour, bordered in the label-text colour when the theme
// has one.
class NewTag : public Gtk::EventBox {
public:
    explicit NewTag(const ThemeData& theme = currentTheme());
    const std::optional<Stroke>& border() const { return border_; }
    const Gtk::Label& label() const { return label_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    ThemeData theme_;
    std::optional<Stroke> border_;
    Gtk::Label label_;
};

// Only the crossed-out box.
class NoData : public Gtk::Box {
public:
    NoData();
};

class NoResultsFound : public Gtk::Box {
public:
    NoResultsFound();
    const Gtk::Label& label() const { return label_; }

private:
    Gtk::Label label_;
};

// The logo (drawn, at most 64 wide) and the product name in bold.
class AppTitle : public Gtk::Box {
public:
    AppTitle();
    const Gtk::Label& name() const { return name_; }

private:
    Gtk::DrawingArea logo_;
    Gtk::Label name_;
};

class StageTitle : public Gtk::Label {
public:
    explicit StageTitle(const std::string& title);
};

}  // namespace pyrane::ui
