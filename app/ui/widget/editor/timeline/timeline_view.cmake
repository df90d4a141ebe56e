# Painters of the editor's views: cairo and pango only, no gtkmm, so their tests need no display.
# The timeline's models build into talvo_ui_model with the other views' models.
find_package(fmt REQUIRED)
target_link_libraries(talvo_ui_model PUBLIC fmt::fmt)
pkg_check_modules(CAIROMM REQUIRED IMPORTED_TARGET cairomm-1.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
file(GLOB_RECURSE ui_paint_srcs CONFIGURE_DEPENDS ${app_dir}/ui/*_paint.cpp)
add_library(talvo_ui_paint STATIC ${ui_paint_srcs})
target_link_libraries(talvo_ui_paint PUBLIC talvo_ui_model PkgConfig::CAIROMM PkgConfig::PANGOCAIRO PRIVATE talvo_warnings)
set_target_properties(talvo_ui_paint PROPERTIES POSITION_INDEPENDENT_CODE ON)
