# brolix_add_gtest(NAME SOURCES src... LIBS lib... [X_SERVER] [TIMEOUT s] [TEST_PREFIX p])
# One GoogleTest binary whose cases CTest lists one by one. Each case runs cut
# off from the machine (scripts/test-case.sh): in private network and mount
# namespaces, with a /tmp, HOME and XDG folders of its own and no display of
# the machine's. X_SERVER gives each case a bare Xvfb server of its own: every
# binary that brings up JUCE's GUI needs it, since JUCE opens ":0" when it has
# no display. A case may take at most TIMEOUT seconds (default 120).
# TEST_PREFIX goes before every case name, so that one `ctest -R` can pick a
# whole area's binaries.
function(brolix_add_gtest name)
  cmake_parse_arguments(T "X_SERVER" "TIMEOUT;TEST_PREFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set(emulator ${PROJECT_SOURCE_DIR}/scripts/test-case.sh)
  if(T_X_SERVER)
    find_program(BROLIX_XVFB Xvfb REQUIRED)
    list(APPEND emulator --x-server)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main brolix_warnings)
  # The cases are listed when CTest runs, not right after the link: a build
  # must not run what it has just written while its other jobs may still hold
  # the file open ("Text file busy").
  gtest_discover_tests(${name} TEST_PREFIX "${T_TEST_PREFIX}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# brolix_add_fuzzer(NAME SOURCES src... LIBS lib... [SEEDS dir])
# A libFuzzer target, built only with -DBROLIX_FUZZ=ON and clang (scripts/fuzz.sh
# builds and runs them all for a bounded time).
function(brolix_add_fuzzer name)
  if(NOT BROLIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SEEDS)
    set(F_SEEDS "-")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} brolix_warnings)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BROLIX_FUZZERS "${name} ${F_SEEDS}")
endfunction()
