# cmake -DTOOL=... -DMAN=... -DVERSION=... -P check_man_page.cmake
# The manual page and --help name the same options, and --version, the page
# and the build agree on the version.
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varnok --help failed: ${rc}")
endif()
execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT version STREQUAL "varnok ${VERSION}")
  message(FATAL_ERROR "varnok --version says '${version}', the build is ${VERSION}")
endif()

file(READ ${MAN} page)
if(NOT page MATCHES "\"varnok ${VERSION}\"")
  message(FATAL_ERROR "${MAN} does not carry version ${VERSION}")
endif()
string(REPLACE "\\-" "-" page "${page}")

string(REGEX MATCHALL "--[a-z][a-z-]*" in_help "${help}")
string(REGEX MATCHALL "--[a-z][a-z-]*" in_page "${page}")
list(REMOVE_DUPLICATES in_help)
list(REMOVE_DUPLICATES in_page)
list(SORT in_help)
list(SORT in_page)
if(NOT in_help STREQUAL in_page)
  message(FATAL_ERROR "options differ:\n  --help: ${in_help}\n  manual: ${in_page}")
endif()
message(STATUS "options in both: ${in_help}")
