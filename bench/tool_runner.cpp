/*
 * Times a command-line tool on large and short inputs as a child process, next to the cipher core
 * running in this process and, when a path for it is given, basenc. RegisterToolBenchmarks only
 * registers the bodies; inputs are built when a body first asks for them and are kept for later
 * ones. Tool runs go from a temporary file through TimeProgram to RunProgram, which spawns the
 * program, discards its output and waits. An error text from there ends the benchmark as failed.
 */
#include "tool_runner.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok::bench {
namespace {

constexpr std::size_t kShortItems = 2000000;

// The short items, one a line, and their cipher texts, one a line: random
// bytes of 6 to 40, none of them a line break, made once for the run.
struct ShortItems {
  // Each item, the last included, ends in a line feed, so a reader may search for one without
  // handling a missing end.
  std::string text;
  std::string cipher;
};

const ShortItems& ShortItemsFor(std::string_view key) {
  // Built on the first call with that call's key; later calls get the same items whatever key they
  // pass.
  static const std::unique_ptr<ShortItems> items = [key] {
    auto made = std::make_unique<ShortItems>();
    std::mt19937 rng(2000000);
    std::uniform_int_distribution<std::size_t> length(6, 40);
    std::string item;
    for (std::size_t i = 0; i < kShortItems; ++i) {
      item.resize(length(rng));
      for (char& c : item) {
        c = static_cast<char>(rng() & 0xFF);
        // A line break inside an item would split it in two and put text and cipher out of step.
        if (c == '\n' || c == '\r') c = ' ';
      }
      made->text += item;
      made->text += '\n';
      // The seed is the low eight bits of the index, so item 300 gets 44, and the seeds repeat
      // after 256 items.
      made->cipher += EncodeTextWithSeed(item, key, static_cast<std::uint8_t>(i));
      made->cipher += '\n';
    }
    return made;
  }();
  return *items;
}

// Times `argv` on `input` for as long as the benchmark asks.
void TimeProgram(benchmark::State& state, const std::vector<std::string>& argv,
                 const std::filesystem::path& input, const std::vector<std::string>& env,
                 std::size_t bytes) {
  for (auto _ : state) {
    // The measured time covers starting the program, its whole run and the wait for its exit.
    const std::string error = RunProgram(argv, input, env);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

// The process id keeps parallel runs apart; within one process each name must be unique, or two
// objects would share and delete one path.
TempFile::TempFile(std::string_view name, std::string_view contents)
    : path_(std::filesystem::temp_directory_path() /
            (std::string(name) + "." + std::to_string(::getpid()))) {
  std::ofstream out(path_, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path_.string());
}

TempFile::~TempFile() {
  // Taking the error code keeps remove from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& input,
                       const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The input is opened anew for each spawn, so every run reads from the start. Standard error
  // stays inherited.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  // posix_spawn wants pointers to mutable characters, so the strings are copied; the copies must
  // stay unchanged while the pointer arrays, each ended by a null, are in use.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = env;
  std::vector<char*> argPointers;
  std::vector<char*> envPointers;
  argPointers.reserve(args.size() + 1);
  envPointers.reserve(vars.size() + 1);
  for (std::string& a : args) argPointers.push_back(a.data());
  for (std::string& v : vars) envPointers.push_back(v.data());
  argPointers.push_back(nullptr);
  envPointers.push_back(nullptr);

  pid_t pid = 0;
  // args[0] must be a path, as PATH is not searched, and the child sees only the variables in env.
  // Failure comes back as the return value, not in errno.
  const int spawned =
      posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "cannot start " + args[0] + ": " + std::strerror(spawned);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait; only other errors give up.
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status: on Linux, exit code 1 shows as 256.
    return args[0] + " " + (args.size() > 1 ? args[1] : "") + " failed with status " +
           std::to_string(status);
  }
  return {};
}

void RegisterToolBenchmarks(const std::string& tool, const std::string& basenc,
                            std::string_view key, const std::string& (*big)(bool cipher)) {
  // What bounds the tool on short items: the core alone, in this process,
  // on the same items, each through an Encoder or Decoder made once, into a
  // buffer, with no reading, splitting or writing.
  const std::string heldKey(key);
  benchmark::RegisterBenchmark("core/encode/2M-short", [heldKey](benchmark::State& s) {
    const ShortItems& items = ShortItemsFor(heldKey);
    varnok::Encoder encoder(heldKey);
    // The longest item, 40 bytes, needs 2 + 2 * 40 = 82 characters, so 130 is ample.
    std::vector<char> out(2 + 2 * 64);
    for (auto _ : s) {
      for (std::string_view rest = items.text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        encoder.Start(out);
        (void)encoder.Update(rest.substr(0, end), std::span(out).subspan(2));
        benchmark::ClobberMemory();
        // With "ab\ncd\n" left, end is 2 and three characters go, leaving "cd\n".
        rest.remove_prefix(end + 1);
      }
    }
  })->UseRealTime();
  benchmark::RegisterBenchmark("core/decode/2M-short", [heldKey](benchmark::State& s) {
    const ShortItems& items = ShortItemsFor(heldKey);
    varnok::Decoder decoder(heldKey);
    std::vector<char> out(64);
    for (auto _ : s) {
      for (std::string_view rest = items.cipher; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        decoder.Start();
        (void)decoder.Update(rest.substr(0, end), out);
        (void)decoder.Finish(out);
        benchmark::ClobberMemory();
        rest.remove_prefix(end + 1);
      }
    }
  })->UseRealTime();

  const std::vector<std::string> env = {"VARNOK_BENCH_KEY=" + std::string(key)};
  struct Job {
    std::string label;  // "64MiB", "2M-short"
    bool encode;
  };
  for (const Job& job :
       {Job{"64MiB", true}, Job{"64MiB", false}, Job{"2M-short", true}, Job{"2M-short", false}}) {
    const std::string mode = job.encode ? "encode" : "decode";
    const bool isBig = job.label == "64MiB";
    // The file is made at the first run and shared by the tool and basenc.
    const auto input = std::make_shared<std::unique_ptr<TempFile>>();
    // The copies of this lambda share one slot through the shared_ptr, so whichever benchmark runs
    // first fills it, and the file lasts until the last copy is gone.
    const auto file = [=]() -> const std::filesystem::path& {
      if (!*input) {
        const std::string* contents = nullptr;
        // Declared out here because contents may point to it until the file is written.
        std::string line;
        if (isBig) {
          // The flag asks for cipher text, which is what a decode job reads.
          line = big(!job.encode) + "\n";
          contents = &line;
        } else {
          const ShortItems& items = ShortItemsFor(key);
          contents = job.encode ? &items.text : &items.cipher;
        }
        *input = std::make_unique<TempFile>("varnok-bench-" + mode + "-" + job.label, *contents);
      }
      return (*input)->path();
    };
    // Short jobs pass the item count here, so their reported byte rate reads as items per second.
    const std::size_t bytes = isBig ? std::size_t{64} << 20 : kShortItems;
    benchmark::RegisterBenchmark(("tool/" + mode + "/" + job.label).c_str(), [=](benchmark::State&
                                                                                     s) {
      // file() is evaluated before TimeProgram starts its loop, so making the input is not timed.
      // Real time is used because the work happens in the child.
      TimeProgram(s, {tool, mode, "--key-env", "VARNOK_BENCH_KEY"}, file(), env, bytes);
    })->UseRealTime();
    if (basenc.empty()) continue;
    benchmark::RegisterBenchmark(("basenc/" + mode + "/" + job.label).c_str(), [=](benchmark::State&
                                                                                       s) {
      TimeProgram(s, {basenc, "--base16", job.encode ? "-w0" : "-d"}, file(), {}, bytes);
    })->UseRealTime();
  }
}

}  // namespace varnok::bench
