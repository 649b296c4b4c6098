# cmake -DBUILD_DIR=... -DSCRATCH=... -DCONSUMER=... -DC_CONSUMER=... -DCXX=... -DCC=...
#       [-DPYTHON=...] -DGENERATOR=... -DNM=... -P check_consumer.cmake
# Installs the build into a scratch prefix and builds a C++ consumer of the
# core and a C consumer of libvarnok.so against it, each with find_package
# and with pkg-config; with PYTHON, imports the module from where that
# Python looks under the prefix.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The seams for tests stay in the source tree: no installed file names them.
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
foreach(file ${installed})
  if(file MATCHES "testing\\.hpp$")
    message(FATAL_ERROR "the seams' header is installed: ${file}")
  endif()
  if(file MATCHES "\\.(h|hpp|cmake|pc)$")
    file(STRINGS ${file} seams REGEX "EncodeTextWithSeed|SeedFromState|DecodePath|DecodeTextWith")
    if(seams)
      message(FATAL_ERROR "${file} names a test seam: ${seams}")
    endif()
  endif()
endforeach()

# Nor is any seam in the installed libraries: nm, with C++ names demangled,
# shows none of them, not even as a local symbol.
file(GLOB_RECURSE libraries ${prefix}/*libvarnok-cipher.a ${prefix}/*libvarnok.so*)
if(NOT libraries)
  message(FATAL_ERROR "no libvarnok-cipher.a or libvarnok.so under ${prefix}")
endif()
foreach(library ${libraries})
  if(IS_SYMLINK ${library})
    continue()
  endif()
  run(${NM} -C ${library})
  string(REGEX MATCHALL "[^\n]*(SetSeedClock|EncodeTextWithSeed|DecodeTextWith|SeedFromState|EncodeBatchWith|DecodeBatchWith|EncodeTextChunkedWithSeed|ScanChunkWith)[^\n]*"
         seams "${LAST_OUTPUT}")
  if(seams)
    message(FATAL_ERROR "${library} holds a test seam: ${seams}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${SCRATCH}/cmake-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${SCRATCH}/cmake-build)
run(${SCRATCH}/cmake-build/consumer)
message(STATUS "find_package: ${LAST_OUTPUT}")

run(${CMAKE_COMMAND} -S ${C_CONSUMER} -B ${SCRATCH}/c-cmake-build -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${SCRATCH}/c-cmake-build)
run(${SCRATCH}/c-cmake-build/c_consumer)
message(STATUS "find_package, C: ${LAST_OUTPUT}")

# pkg-config: varnok-cipher for the C++ core, varnok for the C library.
file(GLOB_RECURSE pc ${prefix}/*/varnok.pc)
get_filename_component(pcdir "${pc}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(pkg-config --cflags --libs varnok-cipher)
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${CONSUMER}/main.cpp ${flags} -o ${SCRATCH}/pkg-config-consumer)
run(${SCRATCH}/pkg-config-consumer)
message(STATUS "pkg-config: ${LAST_OUTPUT}")

run(pkg-config --cflags --libs varnok)
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
get_filename_component(libdir "${pcdir}" DIRECTORY)
run(${CC} -std=c99 -Wall -Werror ${C_CONSUMER}/main.c ${flags} -Wl,-rpath,${libdir}
    -o ${SCRATCH}/pkg-config-c-consumer)
run(${SCRATCH}/pkg-config-c-consumer)
message(STATUS "pkg-config, C: ${LAST_OUTPUT}")

# The Python module, where Debian's python3 looks under this prefix.
if(PYTHON)
  file(WRITE ${SCRATCH}/import_varnok.py [=[
import pathlib
import site
import sys

prefix = pathlib.Path(sys.argv[1])
for folder in site.getsitepackages([str(prefix)]):
    site.addsitedir(folder)
import varnok

assert prefix in pathlib.Path(varnok.__file__).parents, varnok.__file__
print(varnok.decode("00100317", b"").decode(), "from", pathlib.Path(varnok.__file__).parent.relative_to(prefix))
]=])
  run(${PYTHON} -I ${SCRATCH}/import_varnok.py ${prefix})
  message(STATUS "python: ${LAST_OUTPUT}")
endif()
