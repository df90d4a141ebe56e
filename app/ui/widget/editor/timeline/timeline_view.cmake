# The timeline view's display-free parts: the models (no toolkit at all) and the painters (cairo
# only), in static archives of their own so their tests need no display.
set(timeline_view_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB timeline_view_model_srcs CONFIGURE_DEPENDS ${timeline_view_dir}/*_model.cpp)
file(GLOB timeline_view_paint_srcs CONFIGURE_DEPENDS ${timeline_view_dir}/*_paint.cpp)
add_library(talvo_timeline_view_model STATIC ${timeline_view_model_srcs})
target_include_directories(talvo_timeline_view_model PUBLIC ${app_dir})
find_package(fmt REQUIRED)
target_link_libraries(talvo_timeline_view_model PUBLIC talvo_timeline talvo_state talvo_timeline_model PRIVATE fmt::fmt talvo_warnings)
set_target_properties(talvo_timeline_view_model PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Painters: cairo and pango only, no gtkmm.
pkg_check_modules(CAIROMM REQUIRED IMPORTED_TARGET cairomm-1.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
add_library(talvo_timeline_view_paint STATIC ${timeline_view_paint_srcs})
target_link_libraries(talvo_timeline_view_paint PUBLIC talvo_timeline_view_model PkgConfig::CAIROMM PkgConfig::PANGOCAIRO
                      PRIVATE talvo_warnings)
set_target_properties(talvo_timeline_view_paint PROPERTIES POSITION_INDEPENDENT_CODE ON)
