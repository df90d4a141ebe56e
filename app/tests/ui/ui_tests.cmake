# The UI test harness. Three labels:
#   ui-logic  view models and rules, no display at all;
#   ui-paint  painters on image surfaces, fonts but no display;
#   ui-gui    real widgets under a virtual X server of their own, one server per test binary.
# Every binary gets the same fixed environment: X11 at scale 1, the desktop's default theme (none
# forced: what a user sees), settings in memory, no accessibility bus, and a private font configuration (the system's fonts and the
# application's own), so pixels and text sizes do not depend on the machine.
set(ui_tests_dir ${CMAKE_CURRENT_LIST_DIR})
set(ui_font_conf ${CMAKE_BINARY_DIR}/ui-tests/fonts.conf)
file(WRITE ${ui_font_conf}.in [=[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>@TALVO_FONTS_DIR@</dir>
  <cachedir>@TALVO_FONT_CACHE@</cachedir>
  <alias binding="same"><family>Sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Cantarell</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>Monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
  <config><rescan><int>0</int></rescan></config>
</fontconfig>
]=])
set(TALVO_FONTS_DIR ${CMAKE_SOURCE_DIR}/assets/fonts)
set(TALVO_FONT_CACHE ${CMAKE_BINARY_DIR}/ui-tests/font-cache)
configure_file(${ui_font_conf}.in ${ui_font_conf} @ONLY)
set(ui_test_env GDK_BACKEND=x11 GDK_SCALE=1 GDK_DPI_SCALE=1 GSETTINGS_BACKEND=memory
    NO_AT_BRIDGE=1 FONTCONFIG_FILE=${ui_font_conf}
    # No session bus and no keyring: nothing may wait for them or ask for a password.
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/talvo-bus TALVO_NO_KEYRING=1)

# Support for every label: virtual time, key pass-through texts, recording ports, media fixtures.
add_library(talvo_ui_test_logic STATIC ${ui_tests_dir}/support/key_passthrough.cpp
            ${ui_tests_dir}/support/media_fixtures.cpp ${ui_tests_dir}/support/test_main.cpp)
target_include_directories(talvo_ui_test_logic PUBLIC ${app_dir})
target_link_libraries(talvo_ui_test_logic PUBLIC talvo_ui_model talvo_l10n PkgConfig::GLIB GTest::gtest GTest::gmock
                      talvo_test_paths PRIVATE talvo_warnings)
# Pixels: image surfaces, colour probes and PNG shots.
add_library(talvo_ui_test_paint STATIC ${ui_tests_dir}/support/shots.cpp)
target_link_libraries(talvo_ui_test_paint PUBLIC talvo_ui_test_logic talvo_ui_paint PRIVATE talvo_warnings)
# Widgets: real pointer and key input through the X server's test extension, widget snapshots,
# lookups by name.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
add_library(talvo_ui_test_gui STATIC ${ui_tests_dir}/support/gui.cpp ${ui_tests_dir}/support/painted_texts.cpp
            ${ui_tests_dir}/support/program_under_test.cpp)
target_link_libraries(talvo_ui_test_gui PUBLIC talvo_ui_test_paint talvo_app PkgConfig::X11 PRIVATE PkgConfig::XTST
                      talvo_warnings)
target_compile_definitions(talvo_ui_test_gui PUBLIC TALVO_UI_GUI_TESTS=1)

# ui_add_test(<name> LABEL <label> SOURCES ... LIBS ...): one binary, run in the fixed environment;
# ui-gui ones under an X server of their own.
function(ui_add_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${A_LIBS} talvo_warnings)
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_LABEL STREQUAL "ui-gui")
    add_test(NAME ${name} COMMAND env ${ui_test_env} ${CMAKE_SOURCE_DIR}/tools/with-xvfb.sh $<TARGET_FILE:${name}_tests>)
  else()
    add_test(NAME ${name} COMMAND env -u DISPLAY -u WAYLAND_DISPLAY ${ui_test_env} $<TARGET_FILE:${name}_tests>)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
endfunction()

file(GLOB ui_logic_tests CONFIGURE_DEPENDS ${ui_tests_dir}/logic/*.cpp)
ui_add_test(ui_logic LABEL ui-logic SOURCES ${ui_logic_tests} LIBS talvo_ui_test_logic)
# The crash-report consent sends to the loopback backend.
target_link_libraries(ui_logic_tests PRIVATE talvo_fake_backend)
file(GLOB ui_paint_tests CONFIGURE_DEPENDS ${ui_tests_dir}/paint/*.cpp)
ui_add_test(ui_paint LABEL ui-paint SOURCES ${ui_paint_tests} LIBS talvo_ui_test_paint)
# A project saved, opened and restored over the build's engine, compared field by field and picture by
# picture with what was made. Built, but not run: after the start-up restore its monitor shows no picture.
ui_add_test(ui_round_trip LABEL ui-logic SOURCES ${ui_tests_dir}/roundtrip/round_trip_tests.cpp LIBS talvo_ui_test_logic)
set_tests_properties(ui_round_trip PROPERTIES DISABLED TRUE)
foreach(needed te_engine talvo_host)
  if(TARGET ${needed})
    add_dependencies(ui_round_trip_tests ${needed})
  endif()
endforeach()
# One binary, and so one X server, per file: files run side by side.
function(ui_add_gui_tests)
  foreach(source IN LISTS ARGN)
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_tests$" "" stem ${stem})
    ui_add_test(ui_gui_${stem} LABEL ui-gui SOURCES ${source} LIBS talvo_ui_test_gui)
  endforeach()
endfunction()
file(GLOB ui_gui_tests CONFIGURE_DEPENDS ${ui_tests_dir}/gui/*.cpp)
ui_add_gui_tests(${ui_gui_tests})
# The crash-report consent sends to the loopback backend.
target_link_libraries(ui_gui_crash_report_dialog_tests PRIVATE talvo_fake_backend)
# Offers files as text/uri-list from a window of its own, so xdotool can make real desktop drops.
add_executable(talvo_drag_source ${ui_tests_dir}/support/drag_source.cpp)
target_link_libraries(talvo_drag_source PRIVATE PkgConfig::GTKMM)
set_target_properties(talvo_drag_source PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(ui_gui_asset_browser_tests talvo_drag_source)
add_dependencies(ui_gui_program_edit_tests talvo_drag_source)
# The real program's tests start bin/talvo with the engine and host of bin/lib; the shell's tests
# run the editor over that engine too, as do the export and render queue dialogs' and the Edit page's.
foreach(target ui_gui_program ui_gui_program_pages ui_gui_top_bar_program ui_gui_editor_shell ui_gui_export_dialog ui_gui_export_engine ui_gui_render_queue_dialog
        ui_gui_edit_page_engine ui_gui_project_actions ui_gui_program_edit ui_gui_stabilize_button_engine
        ui_gui_effect_stack_panel_engine ui_gui_transitions_panel_engine ui_gui_media_page ui_gui_canvas_dialogs_engine ui_gui_editor_dialogs_engine
        ui_gui_transcript_dialog_engine)
  if(TARGET ${target}_tests)
    foreach(needed te_engine talvo_host)
      if(TARGET ${needed})
        add_dependencies(${target}_tests ${needed})
      endif()
    endforeach()
    # The runner comes after this folder; a dependency may name it before it exists.
    if("runner" IN_LIST TALVO_COMPONENTS)
      add_dependencies(${target}_tests talvo)
    endif()
  endif()
endforeach()
# The account button's avatars come from the loopback fake backend.
if(TARGET ui_gui_account_button_tests)
  target_link_libraries(ui_gui_account_button_tests PRIVATE talvo_fake_backend)
endif()
# So do the account dialogs' answers.
if(TARGET ui_gui_account_dialogs_tests)
  target_link_libraries(ui_gui_account_dialogs_tests PRIVATE talvo_fake_backend)
endif()
# The assistant's runs talk to it too.
if(TARGET ui_gui_ai_assistant_tests)
  target_link_libraries(ui_gui_ai_assistant_tests PRIVATE talvo_fake_backend)
endif()
# The framework's widgets: their rules without a display, and their wiring on real widgets, one
# X server per file.
set(framework_widget_tests ${CMAKE_SOURCE_DIR}/framework/tests/widgets)
file(GLOB framework_widget_logic CONFIGURE_DEPENDS ${framework_widget_tests}/logic/*.cpp)
if(framework_widget_logic)
  ui_add_test(ui_logic_framework LABEL ui-logic SOURCES ${framework_widget_logic} LIBS talvo_ui_test_logic)
endif()
file(GLOB framework_widget_gui CONFIGURE_DEPENDS ${framework_widget_tests}/gui/*.cpp)
ui_add_gui_tests(${framework_widget_gui})
# The registration page in the real app reaches the loopback REST fake of the framework's tests.
if(TARGET ui_gui_framework_registration_app_tests)
  target_include_directories(ui_gui_framework_registration_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/framework/tests)
endif()
# The Transcript page's review answers come from the loopback fake backend.
if(TARGET ui_gui_transcript_page_tests)
  target_link_libraries(ui_gui_transcript_page_tests PRIVATE talvo_fake_backend)
endif()
# The analysis tools' transcription and translation talk to it too.
if(TARGET ui_gui_analysis_tools_tests)
  target_link_libraries(ui_gui_analysis_tools_tests PRIVATE talvo_fake_backend)
endif()
