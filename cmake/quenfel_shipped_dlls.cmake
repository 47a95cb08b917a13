# Quenfel.dll and VEK_DLL_DORVE.dll for the Windows build, made by a nested configure of this source
# tree with the win32 thread model (see mingw-w64.cmake) and the same toolchain file, so that a
# later x64 toolchain file gets the same layout. The nested build writes the two DLLs straight into
# this build's bin/ and is run at every build (it is up to date in a moment when nothing changed).
# Here they are the imported targets Quenfel and vek_dll_dorve: $<TARGET_FILE:...> and dependencies
# on them work as on targets of this configure.
include(ExternalProject)

set(shipped_dir ${CMAKE_BINARY_DIR}/shipped-win32)
set(shipped_bin ${CMAKE_BINARY_DIR}/bin)
set(shipped_quenfel ${shipped_bin}/Quenfel.dll)
set(shipped_vek ${shipped_bin}/VEK_DLL_DORVE.dll)

ExternalProject_Add(quenfel_shipped_dlls
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${shipped_dir}
  PREFIX ${shipped_dir}/ep
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DQUENFEL_THREAD_MODEL=win32
    -DQUENFEL_SHIPPED_DLLS_ONLY=ON
    -DQUENFEL_SHIPPED_OUTPUT_DIR=${shipped_bin}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${shipped_quenfel} ${shipped_vek}
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

foreach(pair "Quenfel;${shipped_quenfel};${shipped_dir}/lib/libQuenfel.dll.a"
             "vek_dll_dorve;${shipped_vek};${shipped_dir}/lib/algorithm/libVEK_DLL_DORVE.dll.a")
  list(GET pair 0 name)
  list(GET pair 1 dll)
  list(GET pair 2 implib)
  add_library(${name} SHARED IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${dll} IMPORTED_IMPLIB ${implib})
  add_dependencies(${name} quenfel_shipped_dlls)
endforeach()
