# Cross toolchain: 32-bit Windows through mingw-w64. The thread model (posix or win32) is chosen by
# QUENFEL_THREAD_MODEL; see mingw-w64.cmake.
set(QUENFEL_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
