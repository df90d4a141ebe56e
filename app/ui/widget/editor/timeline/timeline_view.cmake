# The timeline's models format times with fmt.
find_package(fmt REQUIRED)
target_link_libraries(talvo_ui_model PUBLIC fmt::fmt)
