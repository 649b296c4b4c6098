// The C++ core's time for the items python_bench.py gives the Python module,
// as a C++ program would do the same work: one call per item, the results
// kept, as the module keeps them in a list.
//
//   many_baseline encode|decode ITEMS_FILE KEY_FILE ROUNDS
//
// ITEMS_FILE holds the items, each as a 4-byte little-endian length and its
// bytes. Prints one line per round: "oneshot SECONDS" for EncodeText or
// DecodeText per item into a std::vector<std::string>, then "stream
// SECONDS" for one Encoder or Decoder reused for all items into one buffer,
// allocated once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string_view> Items(const std::string& data) {
  std::vector<std::string_view> items;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
    const std::size_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
    items.emplace_back(data.data() + at + 4, n);
    at += 4 + n;
  }
  return items;
}

template <typename Body>
double Seconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: many_baseline encode|decode ITEMS_FILE KEY_FILE ROUNDS\n", stderr);
    return 2;
  }
  const bool encode = std::string_view(argv[1]) == "encode";
  const std::string data = ReadFile(argv[2]);
  const std::string key = ReadFile(argv[3]);
  const std::vector<std::string_view> items = Items(data);
  const int rounds = std::atoi(argv[4]);
  std::size_t check = 0;
  // One output buffer for all rounds, faulted in before the first.
  std::size_t total = 8;
  for (const std::string_view item : items) total += 2 + 2 * item.size();
  std::string out(total, '\0');
  for (int round = 0; round < rounds; ++round) {
    const double oneshot = Seconds([&] {
      std::vector<std::string> results;
      results.reserve(items.size());
      for (const std::string_view item : items) {
        results.push_back(encode ? varnok::EncodeText(item, key) : varnok::DecodeText(item, key));
      }
      check += results.back().size();
    });
    const double stream = Seconds([&] {
      std::size_t at = 0;
      if (encode) {
        varnok::Encoder encoder(key);
        for (const std::string_view item : items) {
          encoder.Start(std::span(out).subspan(at));
          at += 2;
          at += encoder.Update(item, std::span(out).subspan(at));
        }
      } else {
        varnok::Decoder decoder(key);
        for (const std::string_view item : items) {
          decoder.Start();
          at += decoder.Update(item, std::span(out).subspan(at));
          at += decoder.Finish(std::span(out).subspan(at));
        }
      }
      check += at;
    });
    std::printf("oneshot %.6f\nstream %.6f\n", oneshot, stream);
  }
  return check == 0 ? 1 : 0;
}
