/*
 * Publishes which project is open and whether it has unsaved changes, a whole new ActiveProject at
 * a time. A load runs from beginLoad to finishLoad, and edits between the two leave the dirty flag
 * alone.
 */
#include "bloc/editor/active_project_cubit.hpp"

#include <atomic>

namespace talvo::bloc::editor {

std::optional<std::string> ActiveProject::name() const {
    if (!activePath) return std::nullopt;
    const auto slash = activePath->rfind('/');
    std::string file = slash == std::string::npos ? *activePath : activePath->substr(slash + 1);
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return file;
    return file.substr(0, dot);
}

namespace {

std::uint64_t nextOpening() {
    // One counter for the whole process, so two cubits cannot hold the same number either.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

}  // namespace

ActiveProjectCubit::ActiveProjectCubit(pyrane::core::EventLoop& loop) : Cubit(ActiveProject{}, loop), opening_(nextOpening()) {}

void ActiveProjectCubit::finishLoad(std::optional<std::string> path) {
    loading_ = false;
    // Renewed before the emit, so a listener told of the new project reads its new number.
    opening_ = nextOpening();
    emit(ActiveProject{std::move(path), false});
}

void ActiveProjectCubit::saved(std::string path) { emit(ActiveProject{std::move(path), false}); }

void ActiveProjectCubit::touch() {
    if (loading_ || state().dirty) return;
    emit(ActiveProject{state().activePath, true});
}

}  // namespace talvo::bloc::editor
