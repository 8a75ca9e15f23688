# cmake -DIN=PAGE.in -DOUT=PAGE -DPROJECT_VERSION=VERSION
#       -DEXIT_STATUS_PROGRAM=PROGRAM -P make-manual-page.cmake
# kv7143-upgrade's manual page from its source: project()'s version for
# @PROJECT_VERSION@, and from the program's tables (PROGRAM prints them) the
# exit codes' entries for @KV_EXIT_STATUS@ and their order of severity for
# @KV_EXIT_SEVERITY@.
foreach(part KV_EXIT_STATUS KV_EXIT_SEVERITY)
  set(arguments)
  if(part STREQUAL KV_EXIT_SEVERITY)
    set(arguments --severity)
  endif()
  execute_process(COMMAND ${EXIT_STATUS_PROGRAM} ${arguments} OUTPUT_VARIABLE ${part}
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR "${${part}}" STREQUAL "")
    message(FATAL_ERROR "${EXIT_STATUS_PROGRAM} ${arguments} printed nothing (${status})")
  endif()
endforeach()
configure_file(${IN} ${OUT} @ONLY)
# configure_file leaves a page with the same text as it was: newer than what
# it is made from all the same, so that the build does not make it again.
file(TOUCH ${OUT})
