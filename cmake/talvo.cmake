# Shared build rules of every Talvo target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # BASEDIR + no dir hash: a fresh clone in another folder still hits the cache.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# The fastest linker installed: linking the test binaries and the application library is a large part
# of a build. The compiler's default linker otherwise.
find_program(TALVO_MOLD ld.mold)
find_program(TALVO_LLD ld.lld)
if(TALVO_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(TALVO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/compile_speed.cmake)

# Results are defined to the bit in many places: never contract into FMA.
add_compile_options(-ffp-contract=off)

# te_vectorise_rows(<target>): at -O2 GCC vectorises only loops whose trip count the vector width
# divides, and the pixel loops run over rows of any width; this lets it weigh each loop's cost
# instead, as -O3 does. Element-wise float loops give the same bits vectorised, and without
# -ffast-math no float sum is reordered.
function(te_vectorise_rows target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fvect-cost-model=dynamic)
  endif()
endfunction()

add_library(talvo_warnings INTERFACE)
target_compile_options(talvo_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# With thread (the tsan preset) run the tests on one processor, `taskset -c 0 ctest --preset tsan`: the
# system's oneTBB is not built with the sanitizer, and on one processor it starts no worker threads; what
# it and FFmpeg share between the engine's own threads is left out by tools/tsan.supp.
set(TALVO_SANITIZE "" CACHE STRING "Sanitizers to build with, such as address,undefined")
if(TALVO_SANITIZE)
  add_compile_options(-fsanitize=${TALVO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${TALVO_SANITIZE})
endif()

# A fuzz build instruments every library for coverage and the sanitizers, not only the fuzz targets'
# own sources: libFuzzer steers by the edges it sees, and a bad access inside a library is caught where
# it happens. The targets add the fuzzer's driver themselves.
if(TALVO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# te_add_library(<name> [DEPS public...] [PRIVATE_DEPS private...])
# An engine library: every src/*.cpp of the folder, public headers under include/,
# a static -fPIC archive with hidden symbols (libte_engine.so decides what is exported),
# and its tests/*.cpp as one GoogleTest binary labelled with the library's name.
function(te_add_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS} talvo_warnings)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
  if(TALVO_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    te_add_tests(${name} LABEL ${name} LIBS ${name} ${A_TEST_DEPS})
  endif()
endfunction()

# The build's folders for tests (test_paths/test_paths.hpp). Only this one object carries them: on a test
# file's command line they would make its cached object fit one checkout only.
if(TALVO_TESTS)
  add_library(talvo_test_paths STATIC ${CMAKE_CURRENT_LIST_DIR}/test_paths/test_paths.cpp)
  target_include_directories(talvo_test_paths PUBLIC ${CMAKE_CURRENT_LIST_DIR}/test_paths)
  target_compile_definitions(talvo_test_paths PRIVATE TALVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             TALVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
                             TALVO_UI_SHOTS_DIR="${CMAKE_SOURCE_DIR}/build/ui-shots")
endif()

# te_add_tests(<name> LABEL <label> LIBS ... [SOURCES ...] [WRAPPER cmd...])
# One GoogleTest binary <name>_tests from tests/*.cpp (or SOURCES), registered with CTest.
function(te_add_tests name)
  cmake_parse_arguments(A "" "LABEL" "LIBS;SOURCES;WRAPPER" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.c)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name}_tests ${A_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock talvo_test_paths
                        talvo_warnings)
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}_tests>)
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
endfunction()
