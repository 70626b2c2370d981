# cmake -DSOURCE=<repository> -DWORK=<scratch folder> -P civetweb_base64_check.cmake
# The configure check of cmake/FindCivetweb.cmake finds mg_base64_encode in a civetweb that
# exports it, and not in one whose header declares it but whose library lacks it.
set(fixtures ${SOURCE}/web/tests/fixtures)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${fixtures}/civetweb-stub -B ${WORK}/stub RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/stub RESULT_VARIABLE rc OUTPUT_QUIET)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the civetweb stand-ins did not build (${WORK})")
endif()
function(expect library expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${fixtures}/civetweb-check -B ${WORK}/${library}
                          -DMODULES=${SOURCE}/cmake -DCIVETWEB_INCLUDE_DIR=${fixtures}/civetweb-stub
                          -DCIVETWEB_LIBRARY=${WORK}/stub/lib${library}.a
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Civetweb_HAS_BASE64_ENCODE=\\[${expected}\\]")
    message(FATAL_ERROR "${library}: wanted [${expected}], the check said:\n${out}${err}")
  endif()
  message(STATUS "${library}: [${expected}]")
endfunction()
expect(with_base64 1)
expect(without_base64 "")
file(REMOVE_RECURSE ${WORK})
