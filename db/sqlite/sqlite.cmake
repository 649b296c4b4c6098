# The SQLite extension, included from db/CMakeLists.txt.

find_path(VARNOK_SQLITE_INCLUDE sqlite3ext.h NO_CACHE)
set(VARNOK_SQLITE_FOUND OFF)
if(VARNOK_SQLITE_INCLUDE)
  set(VARNOK_SQLITE_FOUND ON)
endif()
varnok_require(VARNOK_SQLITE_FOUND "sqlite3ext.h (Debian package libsqlite3-dev)"
               WITHOUT "the SQLite extension is not built or tested")
if(VARNOK_SQLITE_FOUND)
  varnok_db_module(varnok_sqlite sqlite sqlite/varnok_sqlite.c
                   ${CMAKE_CURRENT_SOURCE_DIR}/sqlite/exports.map)
  target_include_directories(varnok_sqlite SYSTEM PRIVATE ${VARNOK_SQLITE_INCLUDE})
  # SQLite's functions come through the pointer table it passes in: nothing
  # may be left for the loader.
  target_link_options(varnok_sqlite PRIVATE -Wl,-z,defs)
  # A module in the library folder still names itself, as shared objects
  # there must.
  target_link_options(varnok_sqlite PRIVATE -Wl,-soname,varnok.so)
  # In the library folder itself, where the loader finds it: `.load varnok`
  # needs no path, as with the other SQLite modules that Debian ships.
  install(TARGETS varnok_sqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT Sqlite)
endif()
