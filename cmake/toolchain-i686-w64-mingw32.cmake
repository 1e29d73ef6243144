# Cross-builds the 32-bit Windows DLL with mingw-w64 (Debian: g++-mingw-w64-i686-posix) and runs
# the target's programs (tests, test discovery) under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
#         -DVORK_WIN32_DEPS=<prefix of the target's OpenSSL and GoogleTest>
# scripts/windows.sh does all of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VORK_MINGW_TRIPLE i686-w64-mingw32)

# The posix thread model: std::thread and std::mutex of C++20 need it (winpthread, linked
# statically).
set(CMAKE_C_COMPILER ${VORK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORK_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only: the compiler's own tree, and the prefix that holds
# what is built for the target (OpenSSL's libcrypto, GoogleTest).
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORK_WIN32_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${VORK_MINGW_TRIPLE})
if(VORK_WIN32_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VORK_WIN32_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run under Wine (test discovery and ctest).
find_program(VORK_WINE wine)
if(VORK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORK_WINE})
endif()
