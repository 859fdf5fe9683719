# Cross-build for Windows with MinGW-w64 (posix thread model).
# KAVI_ARCH selects the target: i686 (the shipped 32-bit program, default) or
# x86_64 (the same sources, used to run the tests where the host cannot run
# 32-bit code under Wine).
if(NOT DEFINED KAVI_ARCH)
  set(KAVI_ARCH i686)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KAVI_ARCH})
set(_triple ${KAVI_ARCH}-w64-mingw32)

find_program(KAVI_CC  ${_triple}-gcc-posix)
find_program(KAVI_CXX ${_triple}-g++-posix)
find_program(KAVI_RC  ${_triple}-windres)
if(NOT KAVI_CC OR NOT KAVI_CXX OR NOT KAVI_RC)
  message(FATAL_ERROR
    "The MinGW-w64 cross compiler for ${KAVI_ARCH} (posix thread model) was not found: "
    "need ${_triple}-gcc-posix, ${_triple}-g++-posix and ${_triple}-windres. "
    "Run scripts/setup.sh (Debian: apt-get install g++-mingw-w64-${KAVI_ARCH})")
endif()
set(CMAKE_C_COMPILER   ${KAVI_CC})
set(CMAKE_CXX_COMPILER ${KAVI_CXX})
set(CMAKE_RC_COMPILER  ${KAVI_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
