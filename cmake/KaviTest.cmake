# kavi_time_limit(<out> <waits>)
# The CTest time limit, in seconds, of a test whose run makes at most <waits>
# waits for a state that must come, each of which may take the whole bound
# (KAVI_WAIT_BOUND_S, tests/CMakeLists.txt) and still pass: their sum, one
# bound more for the program's start (the Wine wrapper may end a start as
# hung and make it again) and one for the work between the waits, which a
# machine four times oversubscribed under QEMU has made take a minute.
function(kavi_time_limit out waits)
  math(EXPR limit "(${waits} + 2) * ${KAVI_WAIT_BOUND_S}")
  set(${out} ${limit} PARENT_SCOPE)
endfunction()

# kavi_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [WAITS <n>]
#                [PROPERTIES <ctest props...>])
# Builds one GoogleTest program and registers its cases with CTest; the cases
# are discovered (and run) through Wine in the build's prefix. WAITS: the most
# waits for a state that must come that any one case makes (0 when omitted);
# each case's time limit is sized from it (kavi_time_limit).
function(kavi_add_gtest name)
  cmake_parse_arguments(T "" "WAITS" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT DEFINED T_WAITS)
    set(T_WAITS 0)
  endif()
  kavi_time_limit(limit ${T_WAITS})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE gtest gtest_main kavi_wait_bound ${T_LIBS})
  # Listing the cases is a program start like any other.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${KAVI_WAIT_BOUND_S}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT ${limit} ${T_PROPERTIES})
endfunction()
