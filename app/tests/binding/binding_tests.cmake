# The binding's tests: the real engine and host from bin/lib, and a tiny stand-in engine for the
# failures a real engine does not make on demand. No display.
# The tests find them under the build folder's tests/fake_engines.
set(fake_dir ${CMAKE_BINARY_DIR}/tests/fake_engines)
set(fake_src ${app_dir}/tests/binding/fake_engine.c)
function(talvo_fake_library target folder output abi)
  add_library(${target} MODULE ${fake_src})
  target_compile_definitions(${target} PRIVATE FAKE_ABI=${abi})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/engine/te_ffi/include ${CMAKE_SOURCE_DIR}/host/include)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} PREFIX "lib"
                        LIBRARY_OUTPUT_DIRECTORY ${fake_dir}/${folder})
endfunction()
talvo_fake_library(fake_engine_abi11 abi11 te_engine 11)
talvo_fake_library(fake_engine_abi12 abi12 te_engine 12)
talvo_fake_library(fake_engine_abi13 abi13 te_engine 13)
talvo_fake_library(fake_host_abi13 abi13 talvo_host 13)

file(GLOB binding_tests CONFIGURE_DEPENDS ${app_dir}/tests/binding/*_tests.cpp)
te_add_tests(talvo_engine_binding LABEL binding LIBS talvo_engine_binding talvo_engine_edits talvo_state SOURCES ${binding_tests})
add_dependencies(talvo_engine_binding_tests fake_engine_abi11 fake_engine_abi12 fake_engine_abi13 fake_host_abi13)
# Their `using namespace talvo::testing::linked` brings the linked timeline's engine, media and patience
# into every file batched with them, where the files' own helpers of those names live.
set_source_files_properties(${app_dir}/tests/binding/timeline_real_tests.cpp
                            ${app_dir}/tests/binding/timeline_history_real_tests.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
foreach(real te_engine talvo_host)
  if(TARGET ${real})
    add_dependencies(talvo_engine_binding_tests ${real})
  endif()
endforeach()

# A program in bin/ that loads its engine from bin/lib while the search path names the stand-in.
add_executable(binding_probe ${app_dir}/tests/binding/binding_probe.cpp)
target_link_libraries(binding_probe PRIVATE talvo_engine_binding talvo_warnings)
add_dependencies(binding_probe fake_engine_abi11)
add_test(NAME binding_absolute_path
         COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${fake_dir}/abi11 $<TARGET_FILE:binding_probe>)
set_tests_properties(binding_absolute_path PROPERTIES LABELS binding TIMEOUT 60)
