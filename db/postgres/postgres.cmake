# The PostgreSQL 15 extension, included from db/CMakeLists.txt.

# Debian's pg_config for 15 lives beside the server; /usr/bin/pg_config
# answers for the newest server installed.
find_program(VARNOK_PG_CONFIG pg_config HINTS /usr/lib/postgresql/15/bin NO_CACHE)
set(VARNOK_PG15_FOUND OFF)
if(VARNOK_PG_CONFIG)
  execute_process(COMMAND ${VARNOK_PG_CONFIG} --version OUTPUT_VARIABLE _pg_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${VARNOK_PG_CONFIG} --includedir-server OUTPUT_VARIABLE _pg_include
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_pg_version MATCHES "^PostgreSQL 15[. ]" AND EXISTS ${_pg_include}/postgres.h)
    set(VARNOK_PG15_FOUND ON)
  endif()
endif()
varnok_require(VARNOK_PG15_FOUND
  "PostgreSQL 15's pg_config and server headers (Debian package postgresql-server-dev-15)"
  WITHOUT "the PostgreSQL extension is not built or tested")
if(VARNOK_PG15_FOUND)
  foreach(item bindir pkglibdir sharedir cflags cflags_sl)
    execute_process(COMMAND ${VARNOK_PG_CONFIG} --${item} OUTPUT_VARIABLE _value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(VARNOK_PG_${item} "${_value}")
  endforeach()
  varnok_db_module(varnok_postgres postgres postgres/varnok_postgres.c
                   ${CMAKE_CURRENT_SOURCE_DIR}/postgres/exports.map)
  # The server's own flags; its headers are the system's, outside -Werror.
  separate_arguments(_pg_flags UNIX_COMMAND "${VARNOK_PG_cflags} ${VARNOK_PG_cflags_sl}")
  list(FILTER _pg_flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
  target_compile_options(varnok_postgres PRIVATE "$<$<COMPILE_LANGUAGE:C>:${_pg_flags}>")
  target_include_directories(varnok_postgres SYSTEM PRIVATE ${_pg_include})
  # Installed where pg_config names, relative to the prefix (/usr for the
  # package), so that no install ever writes into the server's own folders.
  foreach(item pkglibdir sharedir)
    if(NOT VARNOK_PG_${item} MATCHES "^/usr/(.+)$")
      message(FATAL_ERROR "pg_config --${item} is ${VARNOK_PG_${item}}, not under /usr")
    endif()
    set(VARNOK_PG_INSTALL_${item} ${CMAKE_MATCH_1})
  endforeach()
  install(TARGETS varnok_postgres LIBRARY DESTINATION ${VARNOK_PG_INSTALL_pkglibdir}
          COMPONENT Postgres)
  install(FILES postgres/varnok.control postgres/varnok--1.0.sql
          DESTINATION ${VARNOK_PG_INSTALL_sharedir}/extension COMPONENT Postgres)
  set(VARNOK_PG_EXTENSION_FILES ${CMAKE_CURRENT_SOURCE_DIR}/postgres/varnok.control
      ${CMAKE_CURRENT_SOURCE_DIR}/postgres/varnok--1.0.sql PARENT_SCOPE)
  # The tests run the server that pg_config names.
  set(VARNOK_PG_SERVER_FOUND OFF)
  if(EXISTS ${VARNOK_PG_bindir}/postgres)
    set(VARNOK_PG_SERVER_FOUND ON)
  endif()
  varnok_require(VARNOK_PG_SERVER_FOUND "the PostgreSQL 15 server (Debian package postgresql-15)"
                 WITHOUT "the PostgreSQL extension is not tested")
  foreach(item PG15_FOUND PG_SERVER_FOUND PG_CONFIG PG_bindir PG_pkglibdir PG_sharedir
               PG_INSTALL_pkglibdir PG_INSTALL_sharedir)
    set(VARNOK_${item} ${VARNOK_${item}} PARENT_SCOPE)
  endforeach()
endif()
