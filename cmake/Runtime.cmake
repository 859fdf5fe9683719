# The C++ runtime: the compiler's own DLLs, shipped beside the binaries.
#
# FlashRelay.dll catches what the engine library throws. On i686 an exception
# unwinds with DWARF tables through the unwinder of the module that threw, and
# a statically linked runtime gives each module an unwinder of its own that
# cannot see another module's frames: the exception ends the program instead.
# With one shared libgcc and libstdc++ every module unwinds through the same
# one. Both builds link the same way, so the tests see the shipped layout.
add_link_options(-shared-libgcc)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_libgcc libgcc_s_seh-1.dll)
else()
  set(_libgcc libgcc_s_dw2-1.dll)
endif()
set(KAVI_RUNTIME_DLLS "")
foreach(_dll ${_libgcc} libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${_dll}")
  endif()
  get_filename_component(_path "${_path}" REALPATH)
  list(APPEND KAVI_RUNTIME_DLLS ${_path})
endforeach()

# kavi_runtime_beside(<target name> <folder>): copies the runtime DLLs, without
# their debug sections, into a folder that holds programs or DLLs of ours.
function(kavi_runtime_beside name dir)
  set(_outputs "")
  foreach(_src ${KAVI_RUNTIME_DLLS})
    get_filename_component(_file ${_src} NAME)
    add_custom_command(OUTPUT ${dir}/${_file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_STRIP} --strip-debug -o ${dir}/${_file} ${_src}
      DEPENDS ${_src})
    list(APPEND _outputs ${dir}/${_file})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${_outputs})
endfunction()
