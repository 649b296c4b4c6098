// The one escaping rule lives in the core; the C modules reach it here.
#include "messages.h"

#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

extern "C" size_t varnok_db_escape(const char* bytes, size_t length, char* out, size_t capacity) {
  return varnok::EscapeForMessageInto({bytes, length}, {out, capacity});
}
