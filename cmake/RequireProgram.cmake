# varnok_require_program(<program> <Debian package>): stops configuration,
# naming the package, when <program> is not on PATH. For the compilers,
# which nothing builds without, whatever VARNOK_REQUIRE_ALL says; CMake's
# own "not found" would not say what to install.
function(varnok_require_program program package)
  find_program(found ${program} NO_CACHE)
  if(NOT found)
    message(FATAL_ERROR "Missing: ${program} (Debian package ${package}); "
                        "scripts/install-deps installs it")
  endif()
endfunction()
