# cmake -DBUILD_DIR=... -DSCRATCH=... -DCONSUMER=... -DCXX=... -DGENERATOR=... -P check_consumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${SCRATCH}/cmake-build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${SCRATCH}/cmake-build)
run(${SCRATCH}/cmake-build/consumer)
message(STATUS "find_package: ${LAST_OUTPUT}")

# pkg-config
file(GLOB_RECURSE pc ${prefix}/*/varnok.pc)
get_filename_component(pcdir "${pc}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(pkg-config --cflags --libs varnok)
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${CONSUMER}/main.cpp ${flags} -o ${SCRATCH}/pkg-config-consumer)
run(${SCRATCH}/pkg-config-consumer)
message(STATUS "pkg-config: ${LAST_OUTPUT}")
