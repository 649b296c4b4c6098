# VARNOK_REQUIRE_ALL and varnok_require(): nothing is left out in silence.
#
# Where something a part needs is missing, configuration warns and goes on
# without that part; under VARNOK_REQUIRE_ALL (on by default when CI=true,
# and set by scripts/test) it stops instead, naming what is missing.
if("$ENV{CI}" STREQUAL "true")
  set(_varnok_require_default ON)
else()
  set(_varnok_require_default OFF)
endif()
option(VARNOK_REQUIRE_ALL
       "Fail configuration when anything a test, benchmark or build part needs is missing"
       ${_varnok_require_default})

# varnok_require(<found-var> "<what> (Debian package <pkg>)" [WITHOUT "<what then happens>"])
#
# <found-var> names a variable that is true when the need is met: a
# find_program or find_library result, <Pkg>_FOUND, or any condition set
# beforehand. When it is false: a FATAL_ERROR under VARNOK_REQUIRE_ALL,
# else a WARNING that says what this build lacks. The caller then tests
# <found-var> itself to leave out what needs it:
#
#   find_program(VARNOK_WINE wine)
#   varnok_require(VARNOK_WINE "wine (Debian package wine)" WITHOUT "the Windows tests fail")
function(varnok_require found what)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "WITHOUT" "")
  if(${found})
    return()
  endif()
  if(arg_WITHOUT)
    set(without " Without it, ${arg_WITHOUT}.")
  endif()
  if(VARNOK_REQUIRE_ALL)
    message(FATAL_ERROR
      "Missing: ${what}.${without} VARNOK_REQUIRE_ALL is ON: install it (scripts/install-deps "
      "installs everything), or configure with -DVARNOK_REQUIRE_ALL=OFF to go on without it.")
  endif()
  message(WARNING "Missing: ${what}.${without}")
endfunction()

# varnok_check_all_listed(<folder>...): fails when a folder beside this
# CMakeLists.txt has a CMakeLists.txt of its own but is not among <folder>,
# so that a new area cannot be left out of the build unseen.
function(varnok_check_all_listed)
  file(GLOB lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${lists})
    get_filename_component(folder ${list} DIRECTORY)
    if(NOT folder IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} is not added to the build: "
                          "list it in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()
