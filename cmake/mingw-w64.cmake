# What both mingw-w64 toolchain files share. Before including this, a
# toolchain sets CMAKE_SYSTEM_PROCESSOR, VARNOK_MINGW_TRIPLE, VARNOK_WINDOWS_FLOOR
# (the oldest Windows that what ships runs on, as the PE header states it)
# and VARNOK_WINE_ARCH (win32 or win64, the Wine prefix's architecture).
#
# Test programs use the posix thread model (std::thread works). What ships
# is built with the win32 thread model instead (varnok_shipped_binary in
# cmake/ShippedBinaries.cmake): the posix model links winpthreads, which
# needs GetTickCount64 (Vista) and, on x86, the vectored exception handlers
# (XP); the win32 model links no such thing.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VARNOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOK_MINGW_TRIPLE}-windres)
set(VARNOK_SHIPPED_C_COMPILER ${VARNOK_MINGW_TRIPLE}-gcc-win32)
set(VARNOK_SHIPPED_CXX_COMPILER ${VARNOK_MINGW_TRIPLE}-g++-win32)

# The cross tools, named with their packages where they are missing.
include(${CMAKE_CURRENT_LIST_DIR}/RequireProgram.cmake)
string(REGEX REPLACE "-w64-mingw32$" "" _mingw_arch ${VARNOK_MINGW_TRIPLE})
string(REPLACE "_" "-" _mingw_arch ${_mingw_arch})
varnok_require_program(${CMAKE_CXX_COMPILER} g++-mingw-w64-${_mingw_arch}-posix)
varnok_require_program(${CMAKE_RC_COMPILER} binutils-mingw-w64-${_mingw_arch})

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and libgcc (and winpthread in test programs) go inside
# each binary: a clean Windows has none of their DLLs, and the loader would
# refuse Varnok.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Built programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR, in a
# prefix of their own inside the build tree. VARNOK_WINE is wine.sh with the
# prefix's architecture; append the prefix and an action.
set(VARNOK_WINE sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh --arch=${VARNOK_WINE_ARCH})
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOK_WINE} ${CMAKE_BINARY_DIR}/wine-prefix run)
