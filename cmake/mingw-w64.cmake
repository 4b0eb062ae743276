# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, for
# std::thread). The third-party libraries for Windows are built by
# scripts/compilar-windows into terceiros/windows, the only place searched for
# libraries, headers and CMake packages: the build machine's own Linux ones
# must never be picked up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIXO x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIXO}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIXO}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIXO}-windres)
set(CMAKE_AR ${MINGW_PREFIXO}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_PREFIXO}-gcc-ranlib-posix CACHE FILEPATH "")

# TERCEIROS_WINDOWS may point elsewhere (a library build of its own).
if(NOT DEFINED TERCEIROS_WINDOWS)
  if(DEFINED ENV{TERCEIROS_WINDOWS})
    set(TERCEIROS_WINDOWS "$ENV{TERCEIROS_WINDOWS}")
  else()
    get_filename_component(TERCEIROS_WINDOWS "${CMAKE_CURRENT_LIST_DIR}/../terceiros/windows" ABSOLUTE)
  endif()
endif()
# try_compile runs in projects of its own; they need the same setting.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERCEIROS_WINDOWS)

set(CMAKE_FIND_ROOT_PATH "${TERCEIROS_WINDOWS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
