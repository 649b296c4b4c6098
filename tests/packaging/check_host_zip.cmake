# cmake -DX86_BUILD=... -DX64_BUILD=... -DPAGE=... -DSCRATCH=... -DSOURCE_DIR=...
#       -P check_host_zip.cmake
# Makes the release ZIP for Windows host programmers from both builds, then
# checks what a host programmer unpacks: exactly the files below, each DLL
# of its architecture with the exports of its module definition, varnok.exe
# 32-bit, the header and README from the sources (the README with CRLF line
# ends) and the support page. Each DLL is then run
# as shipped, under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
foreach(var X86_BUILD X64_BUILD PAGE SCRATCH SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_host_zip: ${var} is not set")
  endif()
  # Relative to the current folder, as given on the command line.
  get_filename_component(${var} ${${var}} ABSOLUTE)
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
run(${CMAKE_COMMAND} -DX86_BUILD=${X86_BUILD} -DX64_BUILD=${X64_BUILD} -DPAGE=${PAGE} -DOUT_DIR=${SCRATCH}
    -P ${SOURCE_DIR}/packaging/host_zip.cmake)
file(GLOB zip ${SCRATCH}/varnok-*-windows.zip)
list(LENGTH zip count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one varnok-*-windows.zip in ${SCRATCH}, found '${zip}'")
endif()
get_filename_component(name ${zip} NAME_WLE)

# The listing, folders aside.
run(${CMAKE_COMMAND} -E tar tf ${zip})
string(REGEX REPLACE "\n$" "" listing "${LAST_OUTPUT}")
string(REPLACE "\n" ";" listing "${listing}")
list(FILTER listing EXCLUDE REGEX "/$")
list(TRANSFORM listing REPLACE "^${name}/" "")
list(SORT listing)
set(expected
    LICENSE
    README.txt
    page.html
    varnok.exe
    varnok.h
    x64/Varnok.def
    x64/Varnok.dll
    x64/Varnok.lib
    x64/libVarnok.dll.a
    x86/Varnok.def
    x86/Varnok.dll
    x86/Varnok.lib
    x86/libVarnok.dll.a)
list(SORT expected)
if(NOT listing STREQUAL expected)
  list(JOIN listing "\n  " got)
  list(JOIN expected "\n  " want)
  message(FATAL_ERROR "${zip} holds\n  ${got}\nexpected\n  ${want}")
endif()

set(root ${SCRATCH}/unpacked)
file(MAKE_DIRECTORY ${root})
run(${CMAKE_COMMAND} -E chdir ${root} ${CMAKE_COMMAND} -E tar xf ${zip})
set(root ${root}/${name})

# pe_machine(FILE VAR): the machine field of a PE file's header, as hex.
function(pe_machine file var)
  file(READ ${file} mz LIMIT 2 HEX)
  file(READ ${file} at OFFSET 60 LIMIT 4 HEX)
  if(NOT mz STREQUAL "4d5a")
    message(FATAL_ERROR "${file} is not a Windows executable")
  endif()
  # e_lfanew, little-endian, points at "PE\0\0" and the machine after it.
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" at "${at}")
  math(EXPR offset "0x${at}")
  file(READ ${file} header OFFSET ${offset} LIMIT 6 HEX)
  if(NOT header MATCHES "^50450000")
    message(FATAL_ERROR "${file} has no PE header at ${offset}")
  endif()
  string(SUBSTRING "${header}" 8 4 machine)
  set(${var} ${machine} PARENT_SCOPE)
endfunction()

set(problems "")
# i386 is 0x014c, x86-64 0x8664, stored little-endian. varnok.exe is 32-bit.
pe_machine(${root}/varnok.exe machine)
if(NOT machine STREQUAL "4c01")
  list(APPEND problems "varnok.exe: machine ${machine}, expected 4c01")
endif()
foreach(entry x86:4c01 x64:6486)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 arch)
  list(GET entry 1 want)
  pe_machine(${root}/${arch}/Varnok.dll machine)
  if(NOT machine STREQUAL want)
    list(APPEND problems "${arch}/Varnok.dll: machine ${machine}, expected ${want}")
  endif()
  file(READ ${root}/${arch}/Varnok.lib lib LIMIT 8)
  if(NOT lib STREQUAL "!<arch>\n")
    list(APPEND problems "${arch}/Varnok.lib is not an import library")
  endif()
endforeach()

# Both definitions give the two exports at their ordinals; only x86's
# symbols are __stdcall-decorated.
file(READ ${root}/x86/Varnok.def def86)
file(READ ${root}/x64/Varnok.def def64)
if(NOT def86 MATCHES "GetString@12 +@1\n" OR NOT def86 MATCHES "VarnokJmpt@12 +@2\n")
  list(APPEND problems "x86/Varnok.def does not export GetString@12 @1 and VarnokJmpt@12 @2")
endif()
if(NOT def64 MATCHES "GetString +@1\n" OR NOT def64 MATCHES "VarnokJmpt +@2\n")
  list(APPEND problems "x64/Varnok.def does not export GetString @1 and VarnokJmpt @2")
endif()

foreach(pair "varnok.h:dll/include/varnok.h" "LICENSE:LICENSE")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 packed)
  list(GET pair 1 source)
  file(SHA256 ${root}/${packed} a)
  file(SHA256 ${SOURCE_DIR}/${source} b)
  if(NOT a STREQUAL b)
    list(APPEND problems "${packed} is not ${source}")
  endif()
endforeach()

file(SHA256 ${root}/page.html a)
file(SHA256 ${PAGE} b)
if(NOT a STREQUAL b)
  list(APPEND problems "page.html is not ${PAGE}")
endif()
# README.txt is the source with CRLF line ends: the same text, ends aside,
# and one byte more for each line. (file(READ) drops CRs, so sizes count.)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files --ignore-eol ${root}/README.txt
                        ${SOURCE_DIR}/packaging/README-hosts.txt RESULT_VARIABLE differs)
file(READ ${SOURCE_DIR}/packaging/README-hosts.txt source)
string(REGEX REPLACE "[^\n]" "" ends "${source}")
string(LENGTH "${ends}" lines)
file(SIZE ${root}/README.txt packed)
file(SIZE ${SOURCE_DIR}/packaging/README-hosts.txt unpacked)
math(EXPR want "${unpacked} + ${lines}")
if(differs)
  list(APPEND problems "README.txt is not packaging/README-hosts.txt")
elseif(NOT packed EQUAL want)
  list(APPEND problems "README.txt does not end each of its ${lines} lines in CRLF")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${zip}:\n  ${text}")
endif()

# The DLLs as shipped (installed and stripped, not the ones the suite ran):
# their export and import tables, and a round trip and an error through each
# under Wine, by the C host of each build, in that build's Wine prefix.
foreach(entry x86:i686-w64-mingw32:win32:${X86_BUILD} x64:x86_64-w64-mingw32:win64:${X64_BUILD})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 arch)
  list(GET entry 1 triple)
  list(GET entry 2 wine_arch)
  list(GET entry 3 build)
  find_program(objdump_${arch} ${triple}-objdump REQUIRED)
  run(${CMAKE_COMMAND} -DOBJDUMP=${objdump_${arch}} -DDLL=${root}/${arch}/Varnok.dll
      -P ${SOURCE_DIR}/tests/dll/check_pe_tables.cmake)

  set(host ${SCRATCH}/host-${arch})
  file(MAKE_DIRECTORY ${host})
  file(COPY ${root}/${arch}/Varnok.dll ${build}/tests/dll/dll_c_host.exe DESTINATION ${host})
  run(sh ${SOURCE_DIR}/cmake/wine.sh --arch=${wine_arch} ${build}/wine-prefix once
      ${host}/dll_c_host.exe "from the ZIP")
  if(NOT LAST_OUTPUT MATCHES "GetString  -> from the ZIP\n.*error kind 1: '\\$ZZ' is not a valid")
    message(FATAL_ERROR "${arch}/Varnok.dll from the ZIP, under Wine:\n${LAST_OUTPUT}")
  endif()
endforeach()
message(STATUS "${zip}: x86/ and x64/ as expected; both DLLs work as shipped")
