# Cross-compiles the 64-bit Windows DLL and its tests with Debian's mingw-w64 (x86_64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QK_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
