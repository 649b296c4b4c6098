#include "tool_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace varnok::bench {

TempFile::TempFile(std::string_view name, std::string_view contents)
    : path_(std::filesystem::temp_directory_path() /
            (std::string(name) + "." + std::to_string(::getpid()))) {
  std::ofstream out(path_, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path_.string());
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string RunTool(const std::string& tool, const std::string& mode,
                    const std::filesystem::path& input, const std::string& key) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  std::string keyVariable = "VARNOK_BENCH_KEY=" + key;
  std::string toolArg = tool;
  std::string modeArg = mode;
  std::string keyFlag = "--key-env";
  std::string keyName = "VARNOK_BENCH_KEY";
  std::vector<char*> argv = {toolArg.data(), modeArg.data(), keyFlag.data(), keyName.data(),
                             nullptr};
  std::vector<char*> envp = {keyVariable.data(), nullptr};

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "cannot start " + tool + ": " + std::strerror(spawned);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return tool + " " + mode + " failed with status " + std::to_string(status);
  }
  return {};
}

}  // namespace varnok::bench
