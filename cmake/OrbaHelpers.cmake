# orba_add_test(NAME SOURCES a.cpp ... LIBS lib ... [GUI] [LABELS l ...] [TIMEOUT s])
# Builds a GoogleTest program and registers its tests with CTest.  GUI tests
# run with the offscreen platform, so no display is needed.
function(orba_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ORBA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORBA_BUILD_DIR="${PROJECT_BINARY_DIR}"
    ORBA_TOOLS_DIR="${PROJECT_BINARY_DIR}/tools")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen")
  if(ORBA_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" LABELS "${T_LABELS}")
endfunction()

# orba_add_fuzzer(NAME SOURCES a.cpp ... LIBS lib ...)
# A libFuzzer target; under ctest it runs for ORBA_FUZZ_SECONDS from an empty
# corpus in a scratch folder of the build tree.
function(orba_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${ORBA_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

if(ORBA_TESTS AND NOT ORBA_FUZZ)
  include(GoogleTest)
endif()

# orba_add_subfolders(): adds every subfolder that has a CMakeLists.txt, in
# name order, so a new group of tests, tools, fuzzers or benchmarks needs no
# edit of its parent list.
function(orba_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
