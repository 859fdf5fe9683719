# Defines testengine_import: the import library that binds TESTENGINE.DLL by
# ordinal, made by dlltool from this folder's .def for the target architecture.
include_guard(GLOBAL)

find_program(KAVI_DLLTOOL ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool REQUIRED)
set(_kavi_te_def ${CMAKE_CURRENT_LIST_DIR}/TESTENGINE-${CMAKE_SYSTEM_PROCESSOR}.def)
set(_kavi_te_lib ${CMAKE_BINARY_DIR}/lib/libtestengine_import.a)
add_custom_command(OUTPUT ${_kavi_te_lib}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${KAVI_DLLTOOL} -d ${_kavi_te_def} -l ${_kavi_te_lib}
  DEPENDS ${_kavi_te_def}
  COMMENT "Import library for TESTENGINE.DLL (by ordinal)")
add_custom_target(testengine_import_lib DEPENDS ${_kavi_te_lib})

add_library(testengine_import INTERFACE)
target_link_libraries(testengine_import INTERFACE ${_kavi_te_lib})
target_include_directories(testengine_import INTERFACE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(testengine_import testengine_import_lib)
