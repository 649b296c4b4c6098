# cmake -DDLL=... -DVERSION=x.y.z -P check_version_resource.cmake
# The DLL's version resource carries FileVersion and ProductVersion as UTF-16
# strings; both must be this build's version.
file(READ ${DLL} bytes HEX)
set(wide "")
foreach(key FileVersion ProductVersion)
  set(text "${key}")
  string(LENGTH "${text}" n)
  set(hex "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${text}" ${i} 1 c)
    string(HEX "${c}" h)
    string(APPEND hex "${h}00")
  endforeach()
  # The key, its padding, then the value.
  string(HEX "${VERSION}" v)
  string(REGEX REPLACE "(..)" "\\100" v "${v}")
  string(REGEX MATCH "${hex}(0000)+${v}0000" found "${bytes}")
  if(NOT found)
    message(FATAL_ERROR "${DLL}: no ${key} \"${VERSION}\" in its version resource")
  endif()
endforeach()
message(STATUS "version resource: ${VERSION}")
