# kel_library(<folder> SOURCES ... [DEPS ...]): the static library of one src/ folder.
function(kel_library folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kel_${folder} STATIC ${ARG_SOURCES})
  target_include_directories(kel_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kel_${folder} PUBLIC ${ARG_DEPS})
endfunction()

# kel_test(<name> [THREADED] SOURCES ... DEPS ...): one GoogleTest program, its cases known
# to ctest. THREADED suites exercise code that runs on several threads: they carry the
# ctest label "threads" and join the target threaded_tests (the ThreadSanitizer run).
function(kel_test name)
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_THREADED)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS threads)
    add_dependencies(threaded_tests ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# kel_fuzzer(<name> SOURCES ... DEPS ...): a libFuzzer entry point. The test run replays its
# seed corpus (fuzz/corpus/<name>) through a small driver; with KEL_FUZZ a real fuzzer is built too.
function(kel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT KEL_TESTS AND NOT KEL_FUZZ)
    return()
  endif()
  add_executable(replay_${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${CMAKE_SOURCE_DIR}/fuzz/quiet_output.cpp)
  set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS})
  if(KEL_TESTS)
    add_test(NAME fuzz_replay_${name}
      COMMAND replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  if(KEL_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/quiet_output.cpp)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# kel_bench(<name> SOURCES ... DEPS ...): a Google Benchmark program in <build>/bench.
function(kel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
