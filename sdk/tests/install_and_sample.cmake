# Installs the SDK from BUILD_DIR (one architecture, ARCH x86 or x64) into WORK_DIR/quenfel-sdk and checks it as a host developer receives it: the layout, no
# build-machine path in any file, the MinGW quick start of docs/README.md run as written from the folder
# the SDK was unpacked into (the sample configured with the SDK's toolchain file and Quenfel_DIR, built,
# the runtime DLLs copied beside it, all of this architecture), and consumers the SDK has nothing for
# refused with one message from the version file and the config. Run by ctest with cmake -P.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/sdk/sdk_checks.cmake)
set(sdk ${WORK_DIR}/quenfel-sdk)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# The machine type of a PE file: 014c for i686, 8664 for x86-64.
function(pe_machine file out)
  file(READ ${file} offset_hex OFFSET 60 LIMIT 4 HEX)
  string(SUBSTRING ${offset_hex} 0 2 b0)
  string(SUBSTRING ${offset_hex} 2 2 b1)
  math(EXPR offset "0x${b1}${b0} + 4")
  file(READ ${file} machine_hex OFFSET ${offset} LIMIT 2 HEX)
  string(SUBSTRING ${machine_hex} 0 2 m0)
  string(SUBSTRING ${machine_hex} 2 2 m1)
  set(${out} ${m1}${m0} PARENT_SCOPE)
endfunction()
if(ARCH STREQUAL "x64")
  set(machine 8664)
else()
  set(machine 014c)
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${sdk})
foreach(file bin/${ARCH}/Quenfel.dll bin/${ARCH}/VEK_DLL_DORVE.dll bin/${ARCH}/TalvoraVirtualScanner.dll
             bin/${ARCH}/quenfel.exe lib/${ARCH}/libQuenfel.dll.a lib/${ARCH}/Quenfel.lib
             lib/${ARCH}/libVEK_DLL_DORVE.dll.a lib/${ARCH}/VEK_DLL_DORVE.lib lib/${ARCH}/quenfel_host.def
             include/quenfel.h include/vek_algorithm.h
             lib/cmake/Quenfel/QuenfelConfig.cmake lib/cmake/Quenfel/QuenfelConfigVersion.cmake
             toolchains/i686-w64-mingw32.cmake toolchains/x86_64-w64-mingw32.cmake
             tools/wine-scanner-prefix.sh tools/wine-prefix.sh
             samples/capture_and_match.c samples/enroll_verify_identify.cpp samples/CMakeLists.txt
             docs/api-reference.md docs/troubleshooting.md docs/enrollment.md docs/versioning.md docs/CHANGELOG.md
             docs/quenfel.ini
             docs/virtual-scanner-reference.md docs/example-devices.reg)
  if(NOT EXISTS ${sdk}/${file})
    message(FATAL_ERROR "the installed SDK lacks ${file}")
  endif()
endforeach()
foreach(file Quenfel.dll VEK_DLL_DORVE.dll TalvoraVirtualScanner.dll quenfel.exe)
  pe_machine(${sdk}/bin/${ARCH}/${file} got)
  if(NOT got STREQUAL machine)
    message(FATAL_ERROR "bin/${ARCH}/${file} is for machine ${got}, not ${machine}")
  endif()
endforeach()
file(GLOB_RECURSE build_only ${sdk}/*libQuenfel.a ${sdk}/*gtest*.dll ${sdk}/*.stamp)
if(build_only OR EXISTS ${sdk}/bin/Quenfel.dll OR EXISTS ${sdk}/lib/Quenfel.lib)
  message(FATAL_ERROR "the installed SDK holds build-only files or files outside bin/${ARCH} and lib/${ARCH}")
endif()
foreach(print a1.bmp a1.tpl c4.bmp c4.tpl README.txt)
  if(NOT EXISTS ${sdk}/prints/${print})
    message(FATAL_ERROR "the installed SDK has no prints/${print} (the sample prints)")
  endif()
endforeach()
quenfel_check_no_build_paths(${sdk} ${SOURCE_DIR} ${BUILD_DIR} ${DATA_DIR})

# The MinGW quick start: the shell block after the marker in docs/README.md, run line by line from
# WORK_DIR (where the zip was unpacked), its lines for this architecture (build/${ARCH}) and the others.
file(READ ${sdk}/docs/README.md readme)
string(FIND "${readme}" "<!-- MinGW quick start -->" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "docs/README.md has no MinGW quick start marker")
endif()
string(SUBSTRING "${readme}" ${marker} -1 readme)
string(REGEX MATCH "```sh\n([^`]*)```" block "${readme}")
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(script "set -eu\ncd '${WORK_DIR}'\n")
set(ran 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "build/x(86|64)" AND NOT line MATCHES "build/${ARCH}")
    continue()
  endif()
  string(APPEND script "${line}\n")
  math(EXPR ran "${ran} + 1")
endforeach()
if(ran LESS 3)
  message(FATAL_ERROR "the MinGW quick start has no commands for ${ARCH}:\n${block}")
endif()
file(WRITE ${WORK_DIR}/quick-start.sh "${script}")
# The generator is this machine's choice (the docs leave it to CMake's default); the samples must build
# without a warning.
run(${CMAKE_COMMAND} -E env CMAKE_GENERATOR=Ninja "CFLAGS=-Wall -Wextra -Werror" "CXXFLAGS=-Wall -Wextra -Werror"
    bash ${WORK_DIR}/quick-start.sh)
foreach(file capture_and_match.exe enroll_verify_identify.exe Quenfel.dll VEK_DLL_DORVE.dll)
  if(NOT EXISTS ${sdk}/build/${ARCH}/${file})
    message(FATAL_ERROR "the quick start's build folder lacks ${file}:\n${script}")
  endif()
  pe_machine(${sdk}/build/${ARCH}/${file} got)
  if(NOT got STREQUAL machine)
    message(FATAL_ERROR "build/${ARCH}/${file} is for machine ${got}, not ${machine}")
  endif()
endforeach()

# Consumers the SDK holds nothing for: a native Linux project, and a MinGW project of the other
# architecture (this SDK folder holds one). The version file refuses them with the reason, and the
# config, read on its own, gives the same text.
if(ARCH STREQUAL "x64")
  set(other_triplet i686-w64-mingw32)
else()
  set(other_triplet x86_64-w64-mingw32)
endif()
file(WRITE ${WORK_DIR}/consumer/CMakeLists.txt "cmake_minimum_required(VERSION 3.21)
project(Consumer C)
include(${sdk}/lib/cmake/Quenfel/QuenfelConfig.cmake)
message(STATUS \"config: [\${Quenfel_NOT_FOUND_MESSAGE}]\")
find_package(Quenfel REQUIRED)
")
foreach(consumer native other)
  set(toolchain)
  if(consumer STREQUAL "other")
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${sdk}/toolchains/${other_triplet}.cmake)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/consumer -B ${WORK_DIR}/consumer/${consumer}
                  ${toolchain} -DQuenfel_DIR=${sdk}/lib/cmake/Quenfel
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "the ${consumer} consumer found an SDK that holds nothing for it:\n${out}")
  endif()
  if(NOT out MATCHES "config: \\[([^]]+)\\]")
    message(FATAL_ERROR "the config gave the ${consumer} consumer no reason:\n${out}")
  endif()
  set(reason "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[ \t\n]+" " " flat_err "${err}")
  string(FIND "${flat_err}" "${reason}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version file refused the ${consumer} consumer without the config's reason "
                        "(${reason}):\n${err}")
  endif()
  message(STATUS "${consumer} consumer refused: ${reason}")
endforeach()
message(STATUS "SDK (${ARCH}) installed, MinGW quick start built, other consumers refused")
