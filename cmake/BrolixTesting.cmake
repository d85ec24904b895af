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
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main brolix_warnings)
  set(x_server)
  if(T_X_SERVER)
    set(x_server X_SERVER)
  endif()
  brolix_gtest_cases(${name} ${x_server} TIMEOUT "${T_TIMEOUT}" TEST_PREFIX "${T_TEST_PREFIX}")
endfunction()

# brolix_gtest_cases(TARGET [X_SERVER] [TIMEOUT s] [SANITIZE_TIMEOUT s] [TEST_PREFIX p]
#                    [TEST_FILTER f] [SET var=value] [X_LEAKS] [FIXTURES_REQUIRED f])
# Lists a GoogleTest binary's cases as CTest entries of their own, each run by
# scripts/test-case.sh (see brolix_add_gtest), so that they run side by side
# and a case added later gets its entry with no list to keep. Called more than
# once for one binary, each call takes the cases its TEST_FILTER (a
# --gtest_filter pattern) picks. SET puts one variable in each case's
# environment. X_LEAKS gives, under the sanitizers, LeakSanitizer the
# suppressions of Xlib's own never-freed data. SANITIZE_TIMEOUT replaces
# TIMEOUT under the sanitizers.
function(brolix_gtest_cases target)
  cmake_parse_arguments(T "X_SERVER;X_LEAKS" "TIMEOUT;SANITIZE_TIMEOUT;TEST_PREFIX;TEST_FILTER;SET;FIXTURES_REQUIRED"
                        "" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(BROLIX_SANITIZE AND T_SANITIZE_TIMEOUT)
    set(T_TIMEOUT ${T_SANITIZE_TIMEOUT})
  endif()
  set(emulator ${PROJECT_SOURCE_DIR}/scripts/test-case.sh)
  if(T_X_SERVER)
    find_program(BROLIX_XVFB Xvfb REQUIRED)
    list(APPEND emulator --x-server)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  # Each property value reaches the cases as one item (a list would be cut
  # apart on its way): the leak suppressions go in ENVIRONMENT, SET's
  # variable as a modification of it.
  set(properties TIMEOUT ${T_TIMEOUT})
  if(BROLIX_SANITIZE AND T_X_LEAKS)
    list(APPEND properties ENVIRONMENT "${BROLIX_X_LEAKS_OPTIONS}")
  endif()
  if(T_SET)
    string(REPLACE "=" "=set:" modification "${T_SET}")
    list(APPEND properties ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  if(T_FIXTURES_REQUIRED)
    list(APPEND properties FIXTURES_REQUIRED ${T_FIXTURES_REQUIRED})
  endif()
  set(filter)
  if(T_TEST_FILTER)
    set(filter TEST_FILTER "${T_TEST_FILTER}")
  endif()
  # The cases are listed when CTest runs, not right after the link: a build
  # must not run what it has just written while its other jobs may still hold
  # the file open ("Text file busy"). Each entry is named as GoogleTest names
  # the case (no parameter's value printed after it).
  gtest_discover_tests(${target} TEST_PREFIX "${T_TEST_PREFIX}" ${filter} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# What LeakSanitizer is told for a program that talks to an X server: Xlib's
# own never-freed data is not ours to fix; the slow unwinder lets the
# suppressions see through Xlib's frames to JUCE's.
set(BROLIX_X_LEAKS_OPTIONS
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/app/tests/x11-lsan.supp:fast_unwind_on_malloc=0")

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
