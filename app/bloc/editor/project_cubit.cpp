/*
 * Publishes each edited settings record as a whole new state, starting from default settings.
 */
#include "bloc/editor/project_cubit.hpp"

namespace talvo::bloc::editor {

ProjectCubit::ProjectCubit(pyrane::core::EventLoop& loop) : Cubit(ProjectSettings{}, loop) {}

void ProjectCubit::setNotes(std::string text) { emit(state().copyWith({.notes = std::move(text)})); }

}  // namespace talvo::bloc::editor
