/*
 * Fakes that finish their work inside the call: the tasks they return are already complete, except
 * a hide for which a test supplies its own task. A test fills the answers or hooks first, runs the
 * action, then reads the public lists, which hold the calls in order and are not cleared here.
 */
#pragma once
// Test stand-ins for the editor's desktop ports: each records what it was asked and answers from
// a script, so the actions that ask for files or touch the window are driven without a desktop.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/system_opener.hpp"
#include "ui/support/window_manager.hpp"

namespace talvo::testing {

// Answers each chooser from the queue (none = cancelled); an empty queue cancels.
class RecordingFilePicker final : public ui::support::FilePicker {
public:
    std::vector<ui::support::OpenFileRequest> opens;
    std::vector<ui::support::SaveFileRequest> saves;
    // One queue serves the open, save and folder choosers alike, so the answers must stand in the
    // order in which the action asks.
    std::deque<std::optional<std::string>> answers;

    pyrane::core::Task<std::optional<std::string>> openFile(ui::support::OpenFileRequest request) override {
        opens.push_back(std::move(request));
        return answer();
    }
    pyrane::core::Task<std::optional<std::string>> saveFile(ui::support::SaveFileRequest request) override {
        saves.push_back(std::move(request));
        return answer();
    }
    // Takes its answer from the shared queue but leaves no record of the request.
    pyrane::core::Task<std::optional<std::string>> pickFolder(std::string) override { return answer(); }

private:
    pyrane::core::Task<std::optional<std::string>> answer() {
        std::optional<std::string> a;
        if (!answers.empty()) {
            a = answers.front();
            answers.pop_front();
        }
        return pyrane::core::Task<std::optional<std::string>>::fromValue(a);
    }
};

class RecordingWindowManager final : public ui::support::WindowManager {
public:
    std::vector<std::string> titles;
    std::vector<std::string> calls;
    bool maximised = false;
    // Unset: a hide finishes at once.
    std::function<pyrane::core::Task<>()> hiding;
    std::function<void()> closeHandler;

    void setTitle(const std::string& title) override { titles.push_back(title); }
    void minimise() override { calls.push_back("minimise"); }
    void maximise() override { set(true); }
    void unmaximise() override { set(false); }
    bool isMaximised() const override { return maximised; }
    // The subscription returned is empty and nothing removes a listener, so what it captures must
    // stay alive for as long as the maximised state can change.
    pyrane::core::Subscription onMaximisedChanged(std::function<void(bool)> listener) override {
        listeners.push_back(std::move(listener));
        return {};
    }
    void beginMoveDrag(int button, int x, int y, unsigned) override {
        calls.push_back("move " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    pyrane::core::Task<> hide() override {
        // Noted before the hook runs, so the call is on the list even while the hook's task is
        // still pending.
        calls.push_back("hide");
        return hiding ? hiding() : pyrane::core::Task<>::completed();
    }
    void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }
    // The handler runs inside this call; with none set, only the request is recorded.
    void requestClose() override {
        calls.push_back("close request");
        if (closeHandler) closeHandler();
    }
    std::string title() const { return titles.empty() ? std::string() : titles.back(); }

private:
    // Each request is recorded, but listeners hear real changes only: maximising twice gives two
    // calls and one notification. The state is updated first, so a listener that asks
    // isMaximised() gets the new value.
    void set(bool on) {
        calls.push_back(on ? "maximise" : "unmaximise");
        if (maximised == on) return;
        maximised = on;
        for (auto& l : listeners) l(on);
    }
    std::vector<std::function<void(bool)>> listeners;
};

class RecordingSystemOpener final : public ui::support::SystemOpener {
public:
    // Holds URLs and paths together, in the order they were opened; both kinds report success.
    std::vector<std::string> opened;
    pyrane::core::Task<bool> openUrl(std::string url) override {
        opened.push_back(url);
        return pyrane::core::Task<bool>::fromValue(true);
    }
    pyrane::core::Task<bool> openPath(std::string path) override {
        opened.push_back(path);
        return pyrane::core::Task<bool>::fromValue(true);
    }
};

}  // namespace talvo::testing
