# Shared part of the mingw-w64 cross toolchains (mingw-i686.cmake; an x86_64 file sets its own
# QUENFEL_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR and includes this one).
#
# QUENFEL_THREAD_MODEL chooses the compiler variant, one per configure:
#   posix (default)  std::thread, std::mutex and std::condition_variable, through a statically linked
#                    POSIX-thread runtime; for the test programs, the host tool and the virtual scanner
#   win32            no thread runtime at all (GCC 12 has no std::thread, std::mutex or
#                    std::condition_variable here); for Quenfel.dll and VEK_DLL_DORVE.dll, which a host
#                    may load and unload many times: the POSIX-thread runtime leaves threads and events
#                    behind at every unload, this one leaves nothing
# The posix configure builds the two DLLs through a nested win32 configure (quenfel_shipped_dlls.cmake).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT QUENFEL_THREAD_MODEL)
  set(QUENFEL_THREAD_MODEL posix)
endif()
# try_compile projects read this file again: hand them the same model.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENFEL_THREAD_MODEL QUENFEL_MINGW_TRIPLET)
set(CMAKE_C_COMPILER ${QUENFEL_MINGW_TRIPLET}-gcc-${QUENFEL_THREAD_MODEL})
set(CMAKE_CXX_COMPILER ${QUENFEL_MINGW_TRIPLET}-g++-${QUENFEL_THREAD_MODEL})
set(CMAKE_RC_COMPILER ${QUENFEL_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${QUENFEL_MINGW_TRIPLET}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${QUENFEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# ctest runs the Windows test programs through Wine (prefix and display handled by the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
