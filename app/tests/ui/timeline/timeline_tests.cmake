# The timeline view's tests: its models on the real holders, its painters on image surfaces, and
# its widgets under an X server of their own.
set(timeline_ui_dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB timeline_logic_tests CONFIGURE_DEPENDS ${timeline_ui_dir}/*_model_tests.cpp)
ui_add_test(ui_timeline_logic LABEL ui-logic SOURCES ${timeline_logic_tests} LIBS talvo_ui_test_logic talvo_recording_engine)
file(GLOB timeline_paint_tests CONFIGURE_DEPENDS ${timeline_ui_dir}/*_paint_tests.cpp)
ui_add_test(ui_timeline_paint LABEL ui-paint SOURCES ${timeline_paint_tests} LIBS talvo_ui_test_paint)
ui_add_test(ui_gui_timeline LABEL ui-gui SOURCES ${timeline_ui_dir}/timeline_gui_tests.cpp
            LIBS talvo_ui_test_gui talvo_recording_engine)
# One of the widget tests runs over the engine library of bin/lib.
foreach(needed te_engine talvo_host)
  if(TARGET ${needed})
    add_dependencies(ui_gui_timeline_tests ${needed})
  endif()
endforeach()
# The automation lanes' widget tests, on local holders only.
ui_add_test(ui_gui_timeline_lanes LABEL ui-gui SOURCES ${timeline_ui_dir}/lanes_gui_tests.cpp LIBS talvo_ui_test_gui)
# The subtitle lane's widget tests, on local holders only.
ui_add_test(ui_gui_timeline_subtitles LABEL ui-gui SOURCES ${timeline_ui_dir}/subtitle_lane_gui_tests.cpp LIBS talvo_ui_test_gui)
