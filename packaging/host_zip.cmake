# Makes the release ZIP for Windows host programmers from a 32-bit and a
# 64-bit build (the win32 and win64 presets):
#   cmake -DX86_BUILD=DIR -DX64_BUILD=DIR -DPAGE=FILE -DOUT_DIR=DIR -P host_zip.cmake
# Each build's Host component is installed; its DLL, module definition and
# import libraries go into x86/ or x64/, and the rest, which both builds
# must install alike or the 32-bit build alone (varnok.exe), to the top,
# with the support page (PAGE, the native build's wasm/web/index.html) as
# page.html. README.txt gets CRLF line ends, for Notepad on old Windows.
# Leaves OUT_DIR/varnok-VERSION-windows.zip and sets nothing else.
foreach(var X86_BUILD X64_BUILD PAGE OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "host_zip: ${var} is not set")
  endif()
  # Relative to the current folder, as given on the command line.
  get_filename_component(${var} ${${var}} ABSOLUTE)
endforeach()

set(per_arch Varnok.dll Varnok.def libVarnok.dll.a Varnok.lib)

# The version, and a check that each build is what it is taken for.
foreach(arch x86 x64)
  string(TOUPPER ${arch} upper)
  set(build ${${upper}_BUILD})
  if(NOT EXISTS ${build}/CMakeCache.txt)
    message(FATAL_ERROR "host_zip: ${build} is not a build tree (configure and build it first)")
  endif()
  load_cache(${build} READ_WITH_PREFIX ${arch}_ CMAKE_PROJECT_VERSION VARNOK_DLL_ARCH)
  if(NOT "${${arch}_VARNOK_DLL_ARCH}" STREQUAL arch)
    message(FATAL_ERROR "host_zip: ${build} builds Varnok.dll for "
                        "'${${arch}_VARNOK_DLL_ARCH}', not ${arch}")
  endif()
endforeach()
if(NOT x86_CMAKE_PROJECT_VERSION STREQUAL x64_CMAKE_PROJECT_VERSION)
  message(FATAL_ERROR "host_zip: the builds are of versions ${x86_CMAKE_PROJECT_VERSION} "
                      "and ${x64_CMAKE_PROJECT_VERSION}")
endif()
set(name varnok-${x86_CMAKE_PROJECT_VERSION}-windows)
set(stage ${OUT_DIR}/stage)
set(top ${stage}/${name})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${OUT_DIR}/${name}.zip)

foreach(arch x86 x64)
  string(TOUPPER ${arch} upper)
  set(installed ${stage}/install-${arch})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${${upper}_BUILD} --component Host --prefix ${installed}
            --strip
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "host_zip: installing ${${upper}_BUILD} failed (${rc}):\n${out}${err}")
  endif()
  file(GLOB files RELATIVE ${installed} ${installed}/*)
  foreach(file IN LISTS per_arch)
    if(NOT EXISTS ${installed}/${file})
      message(FATAL_ERROR "host_zip: the ${arch} build installs no ${file}")
    endif()
    file(COPY ${installed}/${file} DESTINATION ${top}/${arch})
    list(REMOVE_ITEM files ${file})
  endforeach()
  foreach(file IN LISTS files)
    if(IS_DIRECTORY ${installed}/${file})
      message(FATAL_ERROR "host_zip: the ${arch} build installs a folder ${file}")
    endif()
    if(arch STREQUAL "x86")
      file(COPY ${installed}/${file} DESTINATION ${top})
      continue()
    endif()
    # The shared files come from the 32-bit build; the 64-bit one must agree.
    if(NOT EXISTS ${top}/${file})
      message(FATAL_ERROR "host_zip: the x64 build installs ${file}, the x86 build does not")
    endif()
    file(SHA256 ${installed}/${file} ours)
    file(SHA256 ${top}/${file} theirs)
    if(NOT ours STREQUAL theirs)
      message(FATAL_ERROR "host_zip: the builds install different copies of ${file}")
    endif()
  endforeach()
endforeach()

if(NOT EXISTS ${PAGE})
  message(FATAL_ERROR "host_zip: no support page at ${PAGE} (build the native preset first)")
endif()
configure_file(${PAGE} ${top}/page.html COPYONLY)
file(READ ${top}/README.txt readme)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${top}/README.txt "${readme}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "host_zip: could not write ${OUT_DIR}/${name}.zip (${rc}): ${err}")
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "host_zip: ${OUT_DIR}/${name}.zip")
