#pragma once
// Parts shared by the pages of an offer's creation steps: the title bar, the centred column, the
// error box, the tall buttons and the shell's loading layer.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui {

// The translated key, capitalised.
std::string stageText(const std::string& key);

// Fades `widget` in after `delay` over `duration` (easing out), sliding it from `slideFrom` pixels
// to the right, on the widget's frame clock. Nothing moves while the desktop's animations are off
// (as in tests).
void enterWidget(Gtk::Widget& widget, int delayMs, int durationMs, int slideFrom = 0);

// The page's title along its top.
Gtk::Widget* makeStageTitleBar(const std::string& key);

// A column at most `width` wide, or the window's width when that is narrower, inside a scroller.
class StageColumn : public Gtk::ScrolledWindow {
public:
    explicit StageColumn(int spacing, int width = 800);
    Gtk::Box& column() { return column_; }

private:
    Gtk::Box centre_{Gtk::ORIENTATION_HORIZONTAL};
    WidthBox column_;
};

// A rounded card around its content.
Gtk::Frame* makeStageCard(Gtk::Widget& content, const char* styleClass = "pyrane-stage-card");

// An error symbol and a message on the error colour, hidden while the message is empty.
class StageErrorBox : public Gtk::Box {
public:
    // With `onClose`, a close button after the message runs it.
    explicit StageErrorBox(std::function<void()> onClose = {});
    void setMessage(const std::optional<std::string>& message);
    std::string message() const { return label_.get_text(); }

private:
    Gtk::Label label_;
};

// A full-width button 56 pixels high whose label gives way to a small spinner while busy.
class TallButton : public Gtk::Button {
public:
    TallButton(const std::string& key, bool outlined);
    void setBusy(bool busy);
    bool busy() const { return spinner_.get_visible(); }

private:
    Gtk::Box inner_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label label_;
    Gtk::Spinner spinner_;
};

// The shell's loading layer, taken before a request so that its end can hide it even when the
// page has gone meanwhile (a layer left up would block the window).
class LoadingHold {
public:
    explicit LoadingHold(const core::Context& context) : cubit_(context.findShared<bloc::LoadingCubit>()) {
        if (cubit_) cubit_->emit(true);
    }
    ~LoadingHold() { release(); }
    LoadingHold(const LoadingHold&) = delete;
    LoadingHold& operator=(const LoadingHold&) = delete;
    void release() {
        if (cubit_) cubit_->emit(false);
        cubit_.reset();
    }

private:
    std::shared_ptr<bloc::LoadingCubit> cubit_;
};

}  // namespace pyrane::ui
