# Project-wide compile settings and small helpers used by every folder.

add_compile_options(-Wall -Wextra)
if(ZV_WERROR)
  add_compile_options(-Werror)
endif()
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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

# zv_test(NAME name LABEL unit|x11|e2e|interop SOURCES ... LIBS ... [TIMEOUT s] [RESOURCE_LOCK name] [SERIAL])
# One GoogleTest executable. A unit program runs whole as one CTest test: its cases take milliseconds,
# and starting a process per case (loading FFmpeg and X, the sanitizer's leak check at exit) cost
# ten to forty times the cases themselves. Every case of the slower labels becomes a CTest test of
# its own, so they spread over the cores and each has its own time limit. Tests that share a
# RESOURCE_LOCK (fixed ports, say) never run at the same time; SERIAL ones run with no other test
# beside them (whole sessions with a time limit).
function(zv_test)
  cmake_parse_arguments(T "SERIAL" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(lock)
  # A test with an X server or a whole session keeps about two processes busy: ctest counts it as two
  # of its -j slots, so two cores are not oversubscribed into time-outs.
  if(T_LABEL STREQUAL "x11" OR T_LABEL STREQUAL "e2e")
    list(APPEND lock PROCESSORS 2)
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(ZV_TSAN)
    # The programs a test starts inherit it too.
    list(APPEND lock ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan-suppressions.txt")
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
