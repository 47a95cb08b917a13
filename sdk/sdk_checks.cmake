# Checks of a laid-out SDK tree, included by make_sdk_zip.cmake and the SDK's install test (cmake -P).
#
# quenfel_check_no_build_paths(TREE PATH...): fails when any file under TREE holds one of the PATHs
# (the source and build folders, the sample-data folder), as given or as its real path (a path such
# as src/../shared/data is also looked for as /work/shared/data), each as it stands or in the form
# dlltool gives the symbols it derives from a path (every character that is not a letter or digit an
# underscore, as in _head__home_me_build_lib_libQuenfel_dll_a). Binary files are read for their
# printable strings.
function(quenfel_check_no_build_paths tree)
  set(paths)
  foreach(path IN LISTS ARGN)
    if(NOT path STREQUAL "")
      file(REAL_PATH "${path}" real)
      list(APPEND paths "${path}" "${real}")
    endif()
  endforeach()
  set(patterns)
  foreach(path IN LISTS paths)
    string(MAKE_C_IDENTIFIER "${path}" symbol_form)
    foreach(form "${path}" "${symbol_form}")
      string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" escaped "${form}")
      list(APPEND patterns "${escaped}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns "|" regex)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${tree}/*")
  set(offenders)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" hits REGEX "${regex}" LIMIT_COUNT 1)
    if(hits)
      file(RELATIVE_PATH name "${tree}" "${file}")
      list(GET hits 0 hit)
      list(APPEND offenders "  ${name}: ${hit}")
    endif()
  endforeach()
  if(offenders)
    list(JOIN offenders "\n" offenders)
    message(FATAL_ERROR "build-machine paths in the SDK:\n${offenders}")
  endif()
  list(LENGTH files count)
  message(STATUS "no build-machine path in the ${count} files of the SDK")
endfunction()
