# cmake -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -DLINTIAN=... -DLIBDIR=...
#       [-DPACKAGES=a;b;...] [-DPYTHON=...] [-DCC=... -DC_CONSUMER=...] -P check_deb.cmake
# Builds the Debian packages, checks them with lintian (no error, no
# warning), installs them with dpkg into a scratch root of their own, and
# uses each from there: runs the tool, imports the Python module, builds and
# runs a C program against the C library, creates the PostgreSQL extension in
# a private server, loads the SQLite extension by name and opens the page.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${SCRATCH})
run(cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/out)
set(debs "")
foreach(package IN LISTS PACKAGES)
  file(GLOB deb ${SCRATCH}/out/${package}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package} was made")
  endif()
  run(dpkg-deb --field ${deb} Package Version)
  if(NOT LAST_OUTPUT MATCHES "Package: ${package}\nVersion: ${VERSION}\n")
    message(FATAL_ERROR "unexpected control fields in ${deb}:\n${LAST_OUTPUT}")
  endif()
  list(APPEND debs ${deb})
endforeach()
# lintian exits non-zero on any error or warning; overrides that the
# packages ship are the explained exceptions.
run(${LINTIAN} --fail-on error,warning ${debs})

# A dpkg database of its own, so the machine's is never touched; the
# libraries the packages depend on are the machine's, hence --force-depends.
set(root ${SCRATCH}/root)
set(admin ${SCRATCH}/dpkg)
file(MAKE_DIRECTORY ${root} ${admin}/updates ${admin}/info)
file(WRITE ${admin}/status "")
run(dpkg --root=${root} --admindir=${admin} --force-depends --force-not-root
    --force-script-chrootless --log=${SCRATCH}/dpkg.log -i ${debs})

run(${root}/usr/bin/varnok --help)
if(NOT LAST_OUTPUT MATCHES "usage: varnok encode")
  message(FATAL_ERROR "varnok --help from the package printed:\n${LAST_OUTPUT}")
endif()
run(${root}/usr/bin/varnok decode --empty-key 00100317)
if(NOT LAST_OUTPUT STREQUAL "abc\n")
  message(FATAL_ERROR "varnok from the package decoded '${LAST_OUTPUT}'")
endif()
if(NOT EXISTS ${root}/usr/share/man/man1/varnok.1.gz)
  message(FATAL_ERROR "the package has no gzipped manual page")
endif()
foreach(package IN LISTS PACKAGES)
  foreach(file copyright changelog.gz)
    if(NOT EXISTS ${root}/usr/share/doc/${package}/${file})
      message(FATAL_ERROR "${package} has no /usr/share/doc/${package}/${file}")
    endif()
  endforeach()
endforeach()

if("python3-varnok" IN_LIST PACKAGES)
  # Python's own path for packages, under the scratch root, and nothing else
  # of this build's.
  set(site ${root}/usr/lib/python3/dist-packages)
  file(WRITE ${SCRATCH}/import_varnok.py [=[
import pathlib
import sys

site, version = pathlib.Path(sys.argv[1]), sys.argv[2]
sys.path.insert(0, str(site))
import varnok

assert pathlib.Path(varnok.__file__).parent.parent == site, varnok.__file__
assert varnok.__version__ == version, varnok.__version__
for typed in ("__init__.pyi", "py.typed"):
    assert pathlib.Path(varnok.__file__).with_name(typed).is_file(), typed
print(varnok.decode("00100317", b"").decode())
]=])
  run(${PYTHON} -I ${SCRATCH}/import_varnok.py ${site} ${VERSION})
  if(NOT LAST_OUTPUT STREQUAL "abc\n")
    message(FATAL_ERROR "varnok imported from the package decoded '${LAST_OUTPUT}'")
  endif()
endif()

if("libvarnok-dev" IN_LIST PACKAGES)
  set(usr ${root}/usr)
  run(${CC} -std=c99 -Wall -Werror -I${usr}/include ${C_CONSUMER}/main.c -L${usr}/${LIBDIR}
      -lvarnok -Wl,-rpath,${usr}/${LIBDIR} -o ${SCRATCH}/c_consumer)
  run(${SCRATCH}/c_consumer)
  message(STATUS "${LAST_OUTPUT}")
endif()
if("postgresql-15-varnok" IN_LIST PACKAGES)
  # CREATE EXTENSION in a private server from the package's files alone.
  run(/usr/bin/python3 ${DB_TESTS}/check_deb_postgres.py ${root} ${SCRATCH}/postgres ${PG_BINDIR}
      ${PG_PKGLIBDIR} ${PG_SHAREDIR})
  if(NOT LAST_OUTPUT STREQUAL "abc\n")
    message(FATAL_ERROR "the extension from the package decoded '${LAST_OUTPUT}'")
  endif()
endif()

if("libsqlite3-mod-varnok" IN_LIST PACKAGES)
  # In the multiarch library folder, which the loader searches: `.load
  # varnok` finds it by name (here the scratch root's folder stands in for
  # the system's, through LD_LIBRARY_PATH).
  if(NOT EXISTS ${root}/usr/${LIBDIR}/varnok.so)
    message(FATAL_ERROR "libsqlite3-mod-varnok holds no /usr/${LIBDIR}/varnok.so")
  endif()
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/usr/${LIBDIR}
      ${SQLITE3} :memory: ".load varnok" "SELECT varnok_decode('00100317', '');")
  if(NOT LAST_OUTPUT STREQUAL "abc\n")
    message(FATAL_ERROR "the SQLite extension from the package decoded '${LAST_OUTPUT}'")
  endif()
endif()
if("varnok-web" IN_LIST PACKAGES)
  file(READ ${root}/usr/share/varnok/page.html page LIMIT 4096)
  if(NOT page MATCHES "<title>")
    message(FATAL_ERROR "varnok-web's /usr/share/varnok/page.html is not the page")
  endif()
endif()
message(STATUS "installed ${PACKAGES} and used each from there")
