# How the build keeps its cost down: precompiled headers for every C++ target and unity batches for the
# test binaries.
#
# Precompiled headers. Most translation units spend more time reading the standard library, JSON,
# GoogleTest and gtkmm than compiling their own lines, so each of these sets is parsed once per build
# and every C++ target reuses the one that fits it:
#   lib      the standard library and JSON (libraries, tools, benchmarks)
#   test     lib + GoogleTest and GoogleMock (test binaries)
#   gtk      lib + gtkmm (the framework and the application's widgets)
#   gtktest  gtk + GoogleTest and GoogleMock (widget tests)
# Display-free libraries get no gtkmm, so GLib's macros stay out of them. GCC refuses a precompiled header
# built with another position-independence setting, so each set has a -fPIC and a plain form.
# The sources include what they use, so builds with and without them agree; a helper of a source's own
# must not share a name with a standard function that argument lookup finds once more headers are in.
# The dev preset turns them on (about an eighth less compile time in a sample of sources, most of the
# rest being template instantiation and code generation); the sanitizer and fuzz builds keep their own
# parse.
option(TALVO_PCH "Precompile the common headers" OFF)
# Unity batches: a test binary's files share one parse of GoogleTest, JSON and the fixtures, and each
# template they use is instantiated once per batch instead of once per file. Test code is compiled at -O1:
# its cost is in instantiating assertions, and the libraries under test keep the build's optimisation.
# Every test binary of more than one C++ file is batched, in every build with tests (the sanitizer builds
# too, which compile the engine's tests; they need no precompiled header for it). So the files of one
# binary share no file-local names: a helper in an anonymous namespace or a static one is named for what
# it does in its own file, or lives once in the binary's support header, and a file-scope `using namespace`
# or a macro must not change what a later file's names mean. A file that cannot follow that is left out
# with SKIP_UNITY_BUILD_INCLUSION and a comment saying why; a binary that cannot, in the list below.
# A test whose fixture is file-local is defined in the anonymous namespace too: in a batch GCC takes the
# file for a header and warns about a class whose base is file-local.
option(TALVO_UNITY_TESTS "Compile test binaries in unity batches" ON)
# Eight files a batch took a quarter less compile time than four on the largest test binary (and two
# fifths less than one file at a time), at under 1 GB a compile.
set(TALVO_UNITY_BATCH 8 CACHE STRING "Test files per unity batch")
# Test binaries compiled one file at a time, each with the reason; none now, as the few files that cannot
# share a batch are left out one by one where their binary is defined.
set(talvo_unity_exceptions "")

set(talvo_pch_std
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <deque> <expected>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <ranges> <set> <span> <sstream>
    <string> <string_view> <thread> <tuple> <unordered_map> <unordered_set> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
set(talvo_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TALVO_PCH_GTKMM IMPORTED_TARGET gtkmm-3.0)
set(talvo_pch_gtkmm <gtkmm.h>)

# The targets whose sources are widgets, and the widget test binaries.
set(talvo_pch_gtk_targets pyrane talvo_app)
set(talvo_pch_gtk_pattern "^(ui_gui_.*|talvo_ui_test_gui|talvo_app_tests|pyrane_tests|pyrane_services_tests|talvo_drag_source)$")

# Every target is compiled as threaded code, as most already are through their libraries, so one
# precompiled header fits them all.
if(TALVO_PCH)
  add_compile_options(-pthread)
endif()

function(_talvo_pch_host kind pic)
  set(host talvo_pch_${kind}_${pic})
  if(TARGET ${host})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/${host}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Compiles the precompiled header of ${host}.\n")
  endif()
  add_library(${host} OBJECT ${src})
  # Never from the compiler cache: a precompiled header names the folder it was made in, and one made in
  # another clone (the cache ignores the folder) sent every compile that used it into tens of GiB of memory.
  set_target_properties(${host} PROPERTIES C_COMPILER_LAUNCHER "" CXX_COMPILER_LAUNCHER "")
  set(headers ${talvo_pch_std})
  if(kind MATCHES "test")
    list(APPEND headers ${talvo_pch_gtest})
    # GoogleTest's targets define the macros its headers test; the host must see the same.
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(${host} PRIVATE ${talvo_test_opt})
  endif()
  if(kind MATCHES "gtk")
    list(APPEND headers ${talvo_pch_gtkmm})
    target_link_libraries(${host} PRIVATE PkgConfig::TALVO_PCH_GTKMM)
  endif()
  target_link_libraries(${host} PRIVATE nlohmann_json::nlohmann_json)
  if(pic STREQUAL "pic")
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()

function(_talvo_pch_links target out)
  # Every library the target links, directly or through the libraries it links.
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(l ${t} LINK_LIBRARIES)
      if(l)
        list(APPEND links ${l})
      endif()
    endif()
    get_target_property(il ${t} INTERFACE_LINK_LIBRARIES)
    if(il)
      list(APPEND links ${il})
    endif()
    foreach(x IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" x "${x}")
      if(TARGET ${x})
        list(APPEND queue ${x})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_talvo_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _talvo_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Test code's optimisation; the sanitizer and fuzz builds keep their own.
set(talvo_test_opt "")
if(TALVO_PCH AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  set(talvo_test_opt -O1)
endif()

# Puts the target's files into batches of TALVO_UNITY_BATCH that link, and so register their tests with
# GoogleTest, in the order of the files: a binary runs its tests in the order it did file by file (the
# binding's loading tests, for one, expect no engine loaded yet). CMake cuts a target's files into batches
# from the front and links the batches in the reverse of that order, so the files are handed to it with
# their batches reversed and the short batch first. Files left out link after the batches.
function(_talvo_unity_batches t)
  get_target_property(srcs ${t} SOURCES)
  set(others ${srcs})
  set(ordered "")
  foreach(pattern "\\.(cpp|cc|cxx)$" "\\.c$")
    set(files "")
    foreach(src IN LISTS srcs)
      if(src MATCHES "${pattern}")
        get_source_file_property(skip ${src} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
        if(NOT skip)
          list(APPEND files ${src})
        endif()
      endif()
    endforeach()
    if(NOT files)
      continue()
    endif()
    list(REMOVE_ITEM others ${files})
    list(LENGTH files n)
    math(EXPR start "${n} % ${TALVO_UNITY_BATCH}")
    if(start EQUAL 0)
      set(start ${TALVO_UNITY_BATCH})
    endif()
    # The first batch holds the files before `start`; each later one the next TALVO_UNITY_BATCH.
    set(batches "")
    list(SUBLIST files 0 ${start} batch)
    string(REPLACE ";" "|" batch "${batch}")
    list(APPEND batches "${batch}")
    while(start LESS n)
      list(SUBLIST files ${start} ${TALVO_UNITY_BATCH} batch)
      string(REPLACE ";" "|" batch "${batch}")
      list(APPEND batches "${batch}")
      math(EXPR start "${start} + ${TALVO_UNITY_BATCH}")
    endwhile()
    list(REVERSE batches)
    foreach(batch IN LISTS batches)
      string(REPLACE "|" ";" batch "${batch}")
      list(APPEND ordered ${batch})
    endforeach()
  endforeach()
  set_property(TARGET ${t} PROPERTY SOURCES ${others} ${ordered})
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TALVO_UNITY_BATCH})
endfunction()

# Gives every C++ target of the build one of the header sets, and test binaries their unity batches and
# optimisation; call once, after every target is defined.
function(talvo_speed_up_compiles)
  if(NOT TALVO_PCH AND NOT TALVO_UNITY_TESTS)
    return()
  endif()
  if(TALVO_PCH)
    find_package(nlohmann_json REQUIRED)
  endif()
  _talvo_pch_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR t MATCHES "^talvo_pch_")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    set(c_srcs ${srcs})
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(FILTER c_srcs INCLUDE REGEX "\\.c$")
    if(NOT srcs)
      continue()
    endif()
    _talvo_pch_links(${t} links)
    set(test OFF)
    if("GTest::gtest" IN_LIST links OR "GTest::gtest_main" IN_LIST links OR "GTest::gmock" IN_LIST links)
      set(test ON)
    endif()
    # A binary of one file gains nothing from a batch of one.
    list(LENGTH srcs n_srcs)
    if(test AND type STREQUAL "EXECUTABLE" AND TALVO_UNITY_TESTS AND n_srcs GREATER 1
       AND NOT t IN_LIST talvo_unity_exceptions)
      _talvo_unity_batches(${t})
    endif()
    if(NOT TALVO_PCH)
      continue()
    endif()
    # The sets are C++ only, and a target that mixes in C sources cannot borrow a C++-only set.
    set(pch_ok ON)
    if(c_srcs)
      set(pch_ok OFF)
    endif()
    # A target compiled with its own sanitizer or fuzzer flags keeps its own parse.
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if(opts AND "${opts}" MATCHES "fsanitize")
      continue()
    endif()
    set(kind lib)
    if(NOT TARGET PkgConfig::TALVO_PCH_GTKMM)
      set(gtk_ok FALSE)
    else()
      set(gtk_ok TRUE)
    endif()
    if(gtk_ok AND (t IN_LIST talvo_pch_gtk_targets OR t MATCHES "${talvo_pch_gtk_pattern}"))
      set(kind gtk)
    endif()
    if(test)
      string(APPEND kind test)
    endif()
    if(kind STREQUAL "libtest")
      set(kind test)
    endif()
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    if(pic OR type MATCHES "SHARED|MODULE")
      set(pic pic)
    else()
      set(pic plain)
    endif()
    if(test AND talvo_test_opt)
      target_compile_options(${t} PRIVATE ${talvo_test_opt})
    endif()
    if(pch_ok)
      _talvo_pch_host(${kind} ${pic})
      target_precompile_headers(${t} REUSE_FROM talvo_pch_${kind}_${pic})
    endif()
  endforeach()
endfunction()
