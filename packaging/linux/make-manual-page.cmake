# cmake -DIN=PAGE.in -DOUT=PAGE -DPROJECT_VERSION=VERSION
#       -DEXIT_STATUS_PROGRAM=PROGRAM -P make-manual-page.cmake
# kv7143-upgrade's manual page from its source: project()'s version for
# @PROJECT_VERSION@, and what PROGRAM prints (the exit codes' entries, from
# the program's table) for @KV_EXIT_STATUS@.
execute_process(COMMAND ${EXIT_STATUS_PROGRAM} OUTPUT_VARIABLE KV_EXIT_STATUS
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR KV_EXIT_STATUS STREQUAL "")
  message(FATAL_ERROR "${EXIT_STATUS_PROGRAM} printed no exit codes (${status})")
endif()
configure_file(${IN} ${OUT} @ONLY)
