# Cross-compiles the Windows program on Debian with mingw-w64 (the posix
# thread model, package g++-mingw-w64-x86-64-posix). Everything is linked
# statically so the executables need no DLL beside them. The tests run under
# Wine (CTest uses CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUOTAMOV_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${QUOTAMOV_MINGW_TRIPLET}-g++-posix ${QUOTAMOV_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUOTAMOV_MINGW_TRIPLET}-gcc-posix ${QUOTAMOV_MINGW_TRIPLET}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${QUOTAMOV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUOTAMOV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests' prefix lives in the build directory; Wine's own messages are
# kept off the tests' output.
find_program(QUOTAMOV_WINE NAMES wine)
if(QUOTAMOV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all ${QUOTAMOV_WINE})
endif()
