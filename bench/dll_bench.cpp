// Times the two exports of Varnok.dll on 16-byte texts, as a host calls them,
// against the platform work that no such call can skip: reading the counter,
// one MultiByteToWideChar of the result, one BSTR allocated and freed.
//
// Google Benchmark is built here only for the native tools, so this host
// times batches of calls with QueryPerformanceCounter and takes the median
// over repeated batches. The figures are measured round-robin, one batch of
// each per round, so that a slower stretch of the machine hits all alike.
//
//   dll_bench.exe [--bstr-cache=on|off] [--rounds=N] [--batch=N] [--json=FILE]
//                 [--compare=OTHER.dll] [--only=NAME]
//
// --compare times a second build of the DLL in the same rounds, so that a
// change to the library shows as a ratio undisturbed by the machine's mood.
// --only times the calls whose name starts with NAME alone, for a profiler.
//
// --bstr-cache sets OANOCACHE for oleaut32 before it is loaded (it reads the
// variable once, at load); without it the environment decides. oleaut32 is
// reached only through Varnok.dll's own import, never linked here, so that
// nothing loads it earlier.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

#include "varnok.h"

namespace {

constexpr std::string_view kKey = "benchmark key";
constexpr std::size_t kTextLength = 16;
constexpr std::size_t kCipherLength = 2 + 2 * kTextLength;

// A counted string as a host lays it out: [count][length][bytes][0].
class CountedString {
 public:
  explicit CountedString(std::string_view bytes) : words_(2 + (bytes.size() + 1 + 3) / 4, 0) {
    words_[0] = 1;
    words_[1] = static_cast<std::int32_t>(bytes.size());
    std::memcpy(Chars(), bytes.data(), bytes.size());
  }
  [[nodiscard]] const char* get() const { return Chars(); }

 private:
  [[nodiscard]] char* Chars() const {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    return reinterpret_cast<char*>(const_cast<std::int32_t*>(words_.data() + 2));
  }
  std::vector<std::int32_t> words_;
};

using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
using SysFreeStringFn = void(WINAPI*)(BSTR);
using SysStringLenFn = UINT(WINAPI*)(BSTR);

// Varnok.dll (and a build to compare it with) and the oleaut32 functions
// it brought in with it.
struct Platform {
  VarnokExportFn varnokJmpt = nullptr;
  VarnokExportFn getString = nullptr;
  VarnokExportFn otherVarnokJmpt = nullptr;
  VarnokExportFn otherGetString = nullptr;
  SysAllocStringLenFn sysAllocStringLen = nullptr;
  SysFreeStringFn sysFreeString = nullptr;
  SysStringLenFn sysStringLen = nullptr;
};

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads everything, or says what is missing and returns false.
bool Load(Platform& p, const std::string& other) {
  const HMODULE dll = LoadLibraryW(L"Varnok.dll");
  if (dll == nullptr) {
    std::fprintf(stderr, "dll_bench: cannot load Varnok.dll (error %lu)\n", GetLastError());
    return false;
  }
  p.varnokJmpt = Lookup<VarnokExportFn>(dll, "VarnokJmpt");
  p.getString = Lookup<VarnokExportFn>(dll, "GetString");
  if (!other.empty()) {
    const HMODULE second = LoadLibraryA(other.c_str());
    if (second == nullptr) {
      std::fprintf(stderr, "dll_bench: cannot load %s (error %lu)\n", other.c_str(),
                   GetLastError());
      return false;
    }
    p.otherVarnokJmpt = Lookup<VarnokExportFn>(second, "VarnokJmpt");
    p.otherGetString = Lookup<VarnokExportFn>(second, "GetString");
    if (p.otherVarnokJmpt == nullptr || p.otherGetString == nullptr) {
      std::fprintf(stderr, "dll_bench: %s lacks the exports of Varnok.dll\n", other.c_str());
      return false;
    }
  }
  const HMODULE ole = GetModuleHandleW(L"oleaut32.dll");
  if (ole != nullptr) {
    p.sysAllocStringLen = Lookup<SysAllocStringLenFn>(ole, "SysAllocStringLen");
    p.sysFreeString = Lookup<SysFreeStringFn>(ole, "SysFreeString");
    p.sysStringLen = Lookup<SysStringLenFn>(ole, "SysStringLen");
  }
  if (p.varnokJmpt == nullptr || p.getString == nullptr || p.sysAllocStringLen == nullptr ||
      p.sysFreeString == nullptr || p.sysStringLen == nullptr) {
    std::fprintf(stderr, "dll_bench: an export of Varnok.dll or oleaut32.dll is missing\n");
    return false;
  }
  return true;
}

// The same 16 bytes as the native suite's 16-byte text.
std::string Text16() {
  std::mt19937 rng(static_cast<std::uint32_t>(kTextLength));
  std::string text(kTextLength, '\0');
  for (char& c : text) {
    c = static_cast<char>(rng() & 0xFF);
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Written by every timed body, so that no call's result is dead.
volatile std::uint32_t sink = 0;

struct Case {
  const char* name;
  std::function<void()> body;
  std::vector<double> nsPerCall;
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

double Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart);
}

void RunRounds(std::vector<Case>& cases, int rounds, int batch) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const double nsPerTick = 1e9 / static_cast<double>(frequency.QuadPart);
  // One untimed round warms caches, the heap and the BSTR cache.
  for (Case& c : cases) {
    for (int i = 0; i < batch; ++i) c.body();
  }
  for (int r = 0; r < rounds; ++r) {
    for (Case& c : cases) {
      const double start = Ticks();
      for (int i = 0; i < batch; ++i) c.body();
      c.nsPerCall.push_back((Ticks() - start) * nsPerTick / batch);
    }
  }
}

struct Options {
  const char* bstrCache = nullptr;  // "on", "off" or null: as the environment says
  int rounds = 101;
  int batch = 2000;
  std::string json;
  std::string compare;  // another build of the DLL, or empty
  std::string only;     // a prefix of the names of the calls to time
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view flag) {
      return arg.starts_with(flag) ? arg.substr(flag.size()) : std::string_view();
    };
    if (arg == "--bstr-cache=on" || arg == "--bstr-cache=off") {
      o.bstrCache = arg.ends_with("on") ? "on" : "off";
    } else if (!value("--rounds=").empty()) {
      o.rounds = std::atoi(std::string(value("--rounds=")).c_str());
    } else if (!value("--batch=").empty()) {
      o.batch = std::atoi(std::string(value("--batch=")).c_str());
    } else if (!value("--json=").empty()) {
      o.json = value("--json=");
    } else if (!value("--compare=").empty()) {
      o.compare = value("--compare=");
    } else if (!value("--only=").empty()) {
      o.only = value("--only=");
    } else {
      std::fprintf(stderr,
                   "usage: dll_bench [--bstr-cache=on|off] [--rounds=N] [--batch=N] "
                   "[--json=FILE] [--compare=OTHER.dll] [--only=NAME]\n"
                   "(unknown argument '%s')\n",
                   argv[i]);
      return false;
    }
  }
  if (o.rounds < 1 || o.batch < 1) {
    std::fprintf(stderr, "dll_bench: --rounds and --batch take a positive number\n");
    return false;
  }
  return true;
}

struct Figure {
  const char* name;
  const char* measured;
  const char* floor;
  double target;  // at most this ratio; 0: no target, only context
};

// Prints the medians and the ratio table; returns both as JSON.
std::string Report(const std::vector<Case>& cases, bool cacheOff, const Options& options) {
  std::printf("%-34s %14s\n", "call", "median ns/call");
  std::map<std::string, double> medians;
  std::string json = std::string("{\n  \"bstr_cache\": ") + (cacheOff ? "false" : "true") +
                     ",\n  \"rounds\": " + std::to_string(options.rounds) +
                     ",\n  \"batch\": " + std::to_string(options.batch) + ",\n  \"ns_per_call\": {";
  const char* separator = "";
  for (const Case& c : cases) {
    const double m = Median(c.nsPerCall);
    medians[c.name] = m;
    std::printf("%-34s %14.1f\n", c.name, m);
    const std::string_view name =
        std::string_view(c.name).substr(std::string_view(c.name).find_first_not_of(' '));
    json += std::string(separator) + "\n    \"" + std::string(name) + "\": " + std::to_string(m);
    separator = ",";
  }
  json += "\n  },\n  \"figures\": [";

  std::vector<Figure> figures = {
      {"DLL encode 16B / platform floor", "dll/encode/16B", "floor/34 chars", 1.5},
      {"DLL decode 16B / platform floor", "dll/decode/16B", "floor/16 chars", 1.5},
  };
  if (medians.contains("compared/encode/16B")) {
    figures.push_back(
        {"DLL encode 16B / compared build", "dll/encode/16B", "compared/encode/16B", 0});
    figures.push_back(
        {"DLL decode 16B / compared build", "dll/decode/16B", "compared/decode/16B", 0});
  }
  std::printf("\n%-34s %10s %10s %5s\n", "figure", "measured", "target", "met");
  separator = "";
  for (const Figure& f : figures) {
    if (!medians.contains(f.measured) || !medians.contains(f.floor)) continue;
    const double ratio = medians[f.measured] / medians[f.floor];
    const bool met = ratio <= f.target;
    char target[16] = "(context)";
    if (f.target > 0) std::snprintf(target, sizeof target, "<= %.1fx", f.target);
    std::printf("%-34s %9.2fx %10s %5s\n", f.name, ratio, target,
                f.target > 0 ? (met ? "yes" : "NO") : "");
    json += std::string(separator) + R"(
    {"figure": ")" +
            f.name + R"(", "measured": )" + std::to_string(ratio) + R"(, "target": ")" + target +
            R"(", "met": )" + (f.target > 0 ? (met ? "true" : "false") : "null") + "}";
    separator = ",";
  }
  std::printf("(medians of batch means, elapsed time by QueryPerformanceCounter)\n");
  return json + "\n  ]\n}\n";
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  if (options.bstrCache != nullptr) {
    const bool on = std::string_view(options.bstrCache) == "on";
    SetEnvironmentVariableW(L"OANOCACHE", on ? nullptr : L"1");
  }
  const bool cacheOff = GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0) != 0;

  Platform p;
  if (!Load(p, options.compare)) return 1;

  const std::string text = Text16();
  const CountedString heldText(text);
  const CountedString heldKey(kKey);

  // The cipher text to decode, from the DLL itself; and a check that both
  // calls work before they are timed.
  BSTR slot = nullptr;
  p.varnokJmpt(&slot, heldText.get(), heldKey.get());
  std::string cipher;
  for (UINT i = 0; slot != nullptr && i < p.sysStringLen(slot); ++i) {
    cipher.push_back(static_cast<char>(slot[i]));
  }
  p.sysFreeString(slot);
  const CountedString heldCipher(cipher);
  slot = nullptr;
  p.getString(&slot, heldCipher.get(), heldKey.get());
  const bool roundTrip =
      cipher.size() == kCipherLength && slot != nullptr && p.sysStringLen(slot) == kTextLength;
  p.sysFreeString(slot);
  if (!roundTrip) {
    std::fprintf(stderr, "dll_bench: the DLL did not give a %zu-character cipher text and back\n",
                 kCipherLength);
    return 1;
  }

  // What the platform does for one call whose result has `length`
  // characters, converted from `bytes`.
  const auto bare = [&p](const char* bytes, UINT length) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    BSTR b = p.sysAllocStringLen(nullptr, length);
    MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(length), b,
                        static_cast<int>(length));
    sink = static_cast<std::uint32_t>(counter.QuadPart) + b[0];
    p.sysFreeString(b);
  };
  std::vector<WCHAR> wide(kCipherLength);
  const auto* textChars = heldText.get();
  const auto* cipherChars = heldCipher.get();
  const auto* keyChars = heldKey.get();

  // One host call: the export, then the host frees what it got.
  const auto call = [&p, keyChars](VarnokExportFn fn, const char* input) {
    BSTR out = nullptr;
    fn(&out, input, keyChars);
    sink = out[0];
    p.sysFreeString(out);
  };

  std::vector<Case> cases = {
      {"dll/encode/16B", [&] { call(p.varnokJmpt, textChars); }, {}},
      {"floor/34 chars", [&] { bare(cipherChars, kCipherLength); }, {}},
      {"dll/decode/16B", [&] { call(p.getString, cipherChars); }, {}},
      {"floor/16 chars", [&] { bare(textChars, kTextLength); }, {}},
      // The parts, to show what bounds the calls.
      {"  QueryPerformanceCounter",
       [] {
         LARGE_INTEGER counter;
         QueryPerformanceCounter(&counter);
         sink = static_cast<std::uint32_t>(counter.QuadPart);
       },
       {}},
      {"  MultiByteToWideChar 34",
       [&] {
         sink = MultiByteToWideChar(CP_THREAD_ACP, 0, cipherChars, kCipherLength, wide.data(),
                                    kCipherLength);
       },
       {}},
      {"  MultiByteToWideChar 34, sized",
       [&] {
         const int n =
             MultiByteToWideChar(CP_THREAD_ACP, 0, cipherChars, kCipherLength, nullptr, 0);
         sink = MultiByteToWideChar(CP_THREAD_ACP, 0, cipherChars, kCipherLength, wide.data(), n);
       },
       {}},
      {"  SysAllocStringLen+Free 34",
       [&] {
         BSTR b = p.sysAllocStringLen(nullptr, kCipherLength);
         sink = b[0];
         p.sysFreeString(b);
       },
       {}},
      {"  operator new+delete 35",
       [] {
         std::string s(kCipherLength, 'x');
         sink = static_cast<unsigned char>(s[1]);
       },
       {}},
  };
  if (!options.compare.empty()) {
    cases.push_back({"compared/encode/16B", [&] { call(p.otherVarnokJmpt, textChars); }, {}});
    cases.push_back({"compared/decode/16B", [&] { call(p.otherGetString, cipherChars); }, {}});
  }
  std::erase_if(cases, [&](const Case& c) {
    return !std::string_view(c.name)
                .substr(std::string_view(c.name).find_first_not_of(' '))
                .starts_with(options.only);
  });
  RunRounds(cases, options.rounds, options.batch);

  std::printf("Varnok.dll under Wine, BSTR cache %s (OANOCACHE %s), %d rounds of %d calls\n",
              cacheOff ? "off" : "on", cacheOff ? "set" : "unset", options.rounds, options.batch);
  const std::string json = Report(cases, cacheOff, options);
  if (!options.json.empty() && !WriteFile(options.json, json)) {
    std::fprintf(stderr, "dll_bench: cannot write %s\n", options.json.c_str());
    return 1;
  }
  return 0;
}
