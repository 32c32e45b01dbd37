# Cross-building for Windows x86-64 with Debian's mingw-w64 (POSIX threads
# flavour, for std::thread). Libraries are found only in the mingw sysroot and
# in the prefix named by VELKRAN_WIN_DEPS (see scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{VELKRAN_WIN_DEPS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{VELKRAN_WIN_DEPS})
endif()
if(VELKRAN_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELKRAN_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
