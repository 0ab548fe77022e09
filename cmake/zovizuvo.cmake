# Project-wide compile settings and small helpers used by every folder.

add_compile_options(-Wall -Wextra)
if(ZV_WERROR)
  add_compile_options(-Werror)
endif()
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZV_FUZZ)
  # The readers the fuzz targets drive live in the libraries: without coverage there, libFuzzer
  # mutates blind and never gets past a reader's first check.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# mold links the many test programs several times faster than ld; a build without it still works.
option(ZV_MOLD "Link with mold when it is installed" ON)
find_program(ZV_MOLD_PROGRAM mold)
if(ZV_MOLD AND ZV_MOLD_PROGRAM AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_link_options(-fuse-ld=mold)
endif()
if(ZV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Adds every direct child folder that has a CMakeLists.txt, so a new area is picked up without
# touching its parent.
function(zv_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zv_test(NAME name LABEL unit|x11|e2e|interop SOURCES ... LIBS ... [TIMEOUT s] [RESOURCE_LOCK name] [SERIAL]
#         [COST seconds])
# One GoogleTest executable. A unit program runs whole as one CTest test: its cases take milliseconds,
# and starting a process per case (loading FFmpeg and X, the sanitizer's leak check at exit) cost
# ten to forty times the cases themselves. Every case of the slower labels becomes a CTest test of
# its own, so they spread over the cores and each has its own time limit. Tests that share a
# RESOURCE_LOCK (fixed ports, say) never run at the same time; SERIAL ones run with no other test
# beside them (whole sessions with a time limit). COST, about a case's seconds, starts a program's
# long cases first, so the short ones fill the cores beside them instead of trailing after.
function(zv_test)
  cmake_parse_arguments(T "SERIAL" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(ZV_TSAN)
    # ThreadSanitizer runs the code five to fifteen times slower; the limits are for hung tests.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  elseif(ZV_SANITIZE)
    # So does AddressSanitizer, two to three times; tests that scale their own guards under it rely on this.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(lock)
  # A whole session (host, viewer, two X servers) keeps one and a half to two cores busy: it counts as
  # two of ctest's -j slots and runs alone. Every other X11 or whole-program test, measured alone on two
  # cores, averages one core or less (most of it waiting on an X server or a time-out), so it takes one.
  if(T_SERIAL AND (T_LABEL STREQUAL "x11" OR T_LABEL STREQUAL "e2e"))
    list(APPEND lock PROCESSORS 2)
  endif()
  if(T_COST)
    list(APPEND lock COST ${T_COST})
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  # A program that finds no path file beside it keeps its files in the user's product folder: each test
  # program gets one of its own instead of the shared one in the home folder (tests that need another
  # set the variable themselves).
  set(env "XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.state")
  list(APPEND lock ENVIRONMENT "${env}")
  if(ZV_TSAN)
    # The programs a test starts inherit it too. A property of its own: a second variable in ENVIRONMENT
    # would be a list, whose separator the test discovery does not keep. Appended, so the caller's own
    # options stay: TSAN_OPTIONS=log_path=… collects the reports of the programs a test starts.
    list(APPEND lock ENVIRONMENT_MODIFICATION
         "TSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/tests/tsan-suppressions.txt")
  endif()
  if(T_SERIAL)
    list(APPEND lock RUN_SERIAL TRUE)
  endif()
  if(T_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY ZV_UNIT_TEST_TARGETS ${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # The limit covers the whole program: the per-case limit times a margin for the loaded machine.
    math(EXPR whole_timeout "${T_TIMEOUT} * 5")
    set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${whole_timeout} ${lock})
  else()
    gtest_discover_tests(${T_NAME}
      PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${lock}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zv_build_paths(target NAME="path" ...)
# Paths of this build tree or checkout that a test needs (programs it starts, fixture files). They
# are compiled into one small generated file and declared to every source of the target by a forced
# include, instead of as compile definitions: a definition holding an absolute path makes each
# source differ between two clones, so the build cache never serves a clone in another folder.
# Each NAME becomes a `const char* const` (usable where the string literal was used, without literal
# concatenation). A library passes them on to what links it.
function(zv_build_paths target)
  # A target may be given paths more than once (a shared helper adds its own): each call its own pair.
  get_target_property(count ${target} ZV_BUILD_PATHS_CALLS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES ZV_BUILD_PATHS_CALLS ${count})
  set(base ${target}_build_paths${count})
  set(declarations "#pragma once\n// Generated by zv_build_paths: paths of this build, defined in ${base}.cpp.\n")
  set(definitions "#include \"${base}.h\"\n")
  foreach(pair ${ARGN})
    if(NOT pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
      message(FATAL_ERROR "zv_build_paths: expected NAME=\"path\", got ${pair}")
    endif()
    set(name ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" value "${CMAKE_MATCH_2}")
    string(APPEND declarations "extern const char* const ${name};\n")
    string(APPEND definitions "const char* const ${name} = \"${value}\";\n")
  endforeach()
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${base}.h)
  file(CONFIGURE OUTPUT ${header} CONTENT "${declarations}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${base}.cpp CONTENT "${definitions}")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${base}.cpp)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(scope PUBLIC)
  else()
    set(scope PRIVATE)
  endif()
  target_compile_options(${target} ${scope} "SHELL:-include ${header}")
endfunction()
