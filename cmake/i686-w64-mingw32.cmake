# 32-bit Windows with mingw-w64: what ships runs on Windows 2000 and later;
# programs run under Wine in a WINEARCH=win32 prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARNOK_MINGW_TRIPLE i686-w64-mingw32)
set(VARNOK_WINDOWS_FLOOR 5.0)
set(VARNOK_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
