# cmake -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -P check_deb.cmake
# Builds the Debian package of the tool, installs it with dpkg into a scratch
# root of its own, and runs the tool from there.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${SCRATCH})
run(cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/out)
file(GLOB deb ${SCRATCH}/out/*.deb)
run(dpkg-deb --field ${deb} Package Version)
if(NOT LAST_OUTPUT MATCHES "Package: varnok\nVersion: ${VERSION}\n")
  message(FATAL_ERROR "unexpected control fields:\n${LAST_OUTPUT}")
endif()

# A dpkg database of its own, so the machine's is never touched; the
# libraries the package depends on are the machine's, hence --force-depends.
set(root ${SCRATCH}/root)
set(admin ${SCRATCH}/dpkg)
file(MAKE_DIRECTORY ${root} ${admin}/updates ${admin}/info)
file(WRITE ${admin}/status "")
run(dpkg --root=${root} --admindir=${admin} --force-depends --force-not-root
    --force-script-chrootless --log=${SCRATCH}/dpkg.log -i ${deb})
run(${root}/usr/bin/varnok --help)
if(NOT LAST_OUTPUT MATCHES "usage: varnok encode")
  message(FATAL_ERROR "varnok --help from the package printed:\n${LAST_OUTPUT}")
endif()
run(${root}/usr/bin/varnok decode --empty-key 00100317)
if(NOT LAST_OUTPUT STREQUAL "abc\n")
  message(FATAL_ERROR "varnok from the package decoded '${LAST_OUTPUT}'")
endif()
if(NOT EXISTS ${root}/usr/share/man/man1/varnok.1)
  message(FATAL_ERROR "the package has no manual page")
endif()
message(STATUS "installed ${deb} and ran varnok from it")
