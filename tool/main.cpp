#include <csignal>
#include <cstddef>
#include <span>

#include "app.hpp"

int main(int argc, char** argv) {
  // A closed output pipe shows up as EPIPE, which the tool handles quietly.
  std::signal(SIGPIPE, SIG_IGN);
  const std::span<const char* const> args(
      argv + (argc > 0 ? 1 : 0), argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  return varnok::tool::Main(args, 0, 1, 2);
}
