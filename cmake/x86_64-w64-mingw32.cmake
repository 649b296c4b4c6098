# 64-bit Windows with mingw-w64: what ships runs on 64-bit Windows XP and
# Server 2003 and later; programs run under 64-bit Wine in a WINEARCH=win64
# prefix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNOK_MINGW_TRIPLE x86_64-w64-mingw32)
set(VARNOK_WINDOWS_FLOOR 5.2)
set(VARNOK_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
