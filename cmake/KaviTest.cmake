# kavi_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [PROPERTIES <ctest props...>])
# Builds one GoogleTest program and registers its cases with CTest; the cases
# are discovered (and run) through Wine in the build's prefix.
function(kavi_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE gtest gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
endfunction()
