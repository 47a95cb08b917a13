# Shows that the SDK's path check (sdk_checks.cmake), given the folders the zip and the install test
# give it (SOURCE_DIR, BUILD_DIR, DATA_DIR: the sample-data folder), refuses a tree that names one of
# them, as it stands, as its real path (DATA_DIR is src/../shared/data, its real path /.../shared/data)
# and in the symbol form dlltool makes; a tree without them passes. Run by ctest with cmake -P;
# WORK_DIR is scratch.
cmake_minimum_required(VERSION 3.25)
set(tree ${WORK_DIR}/tree)
set(check ${WORK_DIR}/check.cmake)
file(WRITE ${check} "include(${CMAKE_CURRENT_LIST_DIR}/../sdk_checks.cmake)\n"
                    "quenfel_check_no_build_paths(\${TREE} ${SOURCE_DIR} ${BUILD_DIR} ${DATA_DIR})\n")

# check_tree(EXPECT_FAILURE TEXT): the check over a tree whose one file holds TEXT.
function(check_tree expect_failure text)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/docs/page.md "Some text\n${text}\nmore text\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTREE=${tree} -P ${check} RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_VARIABLE err)
  if(expect_failure AND status EQUAL 0)
    message(FATAL_ERROR "the path check let through a file holding: ${text}")
  elseif(NOT expect_failure AND NOT status EQUAL 0)
    message(FATAL_ERROR "the path check refused a clean file (${text}):\n${err}")
  endif()
endfunction()

file(REAL_PATH ${DATA_DIR} data_real)
foreach(path ${SOURCE_DIR} ${BUILD_DIR} ${DATA_DIR} ${data_real})
  check_tree(TRUE "FingerFile=${path}/FVC2002_DB1_B/101_1.bmp")
  string(MAKE_C_IDENTIFIER "${path}/lib/libQuenfel.dll.a" symbol)
  check_tree(TRUE "_head_${symbol}")
endforeach()
check_tree(FALSE "FingerFile=$PWD/prints/a1.bmp")
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the SDK's path check refuses the source, build and sample-data folders")
