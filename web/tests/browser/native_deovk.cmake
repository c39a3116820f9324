# The native deovk that the browser tests compare the page with:
#
#   cmake -DSOURCE=DIR -DBINARY=DIR -P native_deovk.cmake
#
# The default build's program when there is one (.ci/run builds it first),
# else the program alone built into BINARY. The program built as
# WebAssembly serves no such comparison: under node it takes its output for
# a terminal and sees none of the environment (DEOVK_CODEPAGE, TZ).
if(EXISTS ${SOURCE}/build/default/deovk)
  return()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEOVK_BUILD_TESTS=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target deovk -j2
  COMMAND_ERROR_IS_FATAL ANY)
