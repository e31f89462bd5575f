# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers of the
# posix thread model (GoogleTest needs std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VENLOX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VENLOX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VENLOX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VENLOX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VENLOX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable that needs no compiler runtime beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under wine unless the caller names another emulator.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VENLOX_WINE wine)
  if(VENLOX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VENLOX_WINE})
  endif()
endif()
