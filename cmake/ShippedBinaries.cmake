# varnok_shipped_binary(TARGET [TARGET...]): marks Windows programs and DLLs
# that ship. They are compiled and linked with the toolchain's win32 thread
# model compiler (VARNOK_SHIPPED_C_COMPILER, VARNOK_SHIPPED_CXX_COMPILER),
# their PE headers name the oldest Windows they run on
# (VARNOK_WINDOWS_FLOOR), and a test checks every function they import
# against the allowlist of that Windows (tests/windows/imports-*.txt).
# Static libraries linked into them should be marked too, so that all their
# code is compiled alike. The global property VARNOK_SHIPPED_BINARIES lists
# the programs and DLLs.

function(varnok_shipped_binary)
  foreach(var VARNOK_SHIPPED_C_COMPILER VARNOK_SHIPPED_CXX_COMPILER VARNOK_WINDOWS_FLOOR)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "varnok_shipped_binary: the toolchain file sets no ${var}")
    endif()
  endforeach()
  set(swap ${PROJECT_SOURCE_DIR}/cmake/with-compiler.sh)
  string(REPLACE "." ";" floor "${VARNOK_WINDOWS_FLOOR}")
  list(GET floor 0 major)
  list(GET floor 1 minor)
  # No fallback to the posix model: what it builds does not load on the floor.
  find_program(VARNOK_SHIPPED_C ${VARNOK_SHIPPED_C_COMPILER})
  find_program(VARNOK_SHIPPED_CXX ${VARNOK_SHIPPED_CXX_COMPILER})
  if(NOT VARNOK_SHIPPED_C OR NOT VARNOK_SHIPPED_CXX)
    string(REPLACE "_" "-" package "${VARNOK_MINGW_TRIPLE}")
    string(REGEX REPLACE "-w64-mingw32$" "" package "${package}")
    message(FATAL_ERROR "Missing: ${VARNOK_SHIPPED_CXX_COMPILER} (Debian package "
                        "g++-mingw-w64-${package}-win32), which builds what ships for Windows; "
                        "scripts/install-deps installs it")
  endif()
  set(_c ${VARNOK_SHIPPED_C})
  set(_cxx ${VARNOK_SHIPPED_CXX})
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      C_COMPILER_LAUNCHER "sh;${swap};${_c}"
      CXX_COMPILER_LAUNCHER "sh;${swap};${_cxx}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES
        C_LINKER_LAUNCHER "sh;${swap};${_c}"
        CXX_LINKER_LAUNCHER "sh;${swap};${_cxx}")
      target_link_options(${target} PRIVATE
        -Wl,--major-os-version,${major} -Wl,--minor-os-version,${minor}
        -Wl,--major-subsystem-version,${major} -Wl,--minor-subsystem-version,${minor})
      set_property(GLOBAL APPEND PROPERTY VARNOK_SHIPPED_BINARIES ${target})
    endif()
  endforeach()
endfunction()
