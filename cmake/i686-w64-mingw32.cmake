# 32-bit Windows with mingw-w64, the posix thread model (std::thread works).
# Built programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR, with a
# Wine prefix of their own inside the build tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VARNOK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread go inside each binary: a clean
# Windows has none of their DLLs, and the loader would refuse Varnok.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# wine.sh with the prefix's architecture; append the prefix and an action.
set(VARNOK_WINE sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh --arch=win32)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOK_WINE} ${CMAKE_BINARY_DIR}/wine-prefix run)
