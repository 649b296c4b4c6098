# Fails unless the DLL imports only from the system DLLs that a clean Windows
# has, and exports exactly GetString @1 and VarnokJmpt @2, undecorated.
#   cmake -DOBJDUMP=... -DDLL=... -P check_pe_tables.cmake
foreach(var OBJDUMP DLL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_pe_tables: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed (${rc}): ${err}")
endif()
set(problems "")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
if(NOT imports)
  list(APPEND problems "no import table found")
endif()
foreach(dll IN LISTS imports)
  string(TOUPPER "${dll}" upper)
  if(NOT upper MATCHES "^(KERNEL32|OLEAUT32|MSVCRT)\\.DLL$")
    list(APPEND problems "imports ${dll}, which a clean Windows does not have")
  endif()
endforeach()

if(NOT dump MATCHES "\nName[ \t]+[0-9a-fA-F]+ Varnok\\.dll\n")
  list(APPEND problems "module name is not Varnok.dll")
endif()
if(NOT dump MATCHES "Export Address Table -- Ordinal Base 1\n")
  list(APPEND problems "ordinal base is not 1")
endif()

# Ordinals, from the export address table, and names, from the name table.
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${dump}")
list(TRANSFORM ordinals REPLACE "[^0-9]" "")
if(NOT ordinals STREQUAL "1;2")
  list(APPEND problems "export ordinals are '${ordinals}', expected '1;2'")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)*)"
       _ "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" named "${CMAKE_MATCH_1}")
set(names_by_ordinal "")
foreach(entry IN LISTS named)
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.+)$" "\\1=\\2" entry "${entry}")
  list(APPEND names_by_ordinal "${entry}")
endforeach()
# objdump shows each name with its slot in the export address table, which
# is the ordinal less the base: slot 0 is ordinal 1.
if(NOT names_by_ordinal STREQUAL "0=GetString;1=VarnokJmpt")
  list(APPEND problems "exported names are '${names_by_ordinal}', "
                       "expected '0=GetString;1=VarnokJmpt' (GetString @1, VarnokJmpt @2)")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "${DLL}: imports ${imports}; exports GetString @1, VarnokJmpt @2")
