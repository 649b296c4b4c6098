// How failures travel inside the tool. Each kind decides what the user sees
// and the exit status; messages never hold the key, and any user bytes in
// them are already escaped for a terminal.
#pragma once

#include <stdexcept>

namespace varnok::tool {

// The command line is wrong: the message, the usage line, exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run cannot start or go on (key unreadable, read or write error): the
// message alone, exit 2.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One item cannot be converted: reported with the item's place, an empty
// line written in its stead, and the run goes on.
class ItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varnok::tool
