// varnok -T 8 under load: a gibibyte as one item, and as many short lines,
// through encode | decode in bounded memory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>

#include "child_process.hpp"

namespace {

using namespace varnok::cli_test;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;

// Peak resident memory allowed to each program at -T 8: it holds at most
// 18 blocks of a quarter of a mebibyte in and up to three times that out, whatever
// the length of its items. Measured: about 17 MiB for the one item, 23 MiB
// for the short lines.
constexpr long kPeakKiB = 64L * 1024;

TEST(VarnokThreadsStress, ASingleGibibyteItemAtEightThreadsInBoundedMemory) {
  std::signal(SIGPIPE, SIG_IGN);
  PeakMemory peaks;
  ExpectRoundTripThroughPipes(GibibyteItem(), &peaks, {"-T", "8"});
  RecordProperty("encoder_peak_KiB", static_cast<int>(peaks.encoderKiB));
  RecordProperty("decoder_peak_KiB", static_cast<int>(peaks.decoderKiB));
  EXPECT_LT(peaks.encoderKiB, kPeakKiB);
  EXPECT_LT(peaks.decoderKiB, kPeakKiB);
}

TEST(VarnokThreadsStress, ManyShortLinesAtEightThreadsInBoundedMemory) {
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  std::size_t line = 0;
  PeakMemory peaks;
  ExpectRoundTripThroughPipes(
      [&](std::string& piece) {
        if (sent >= kGiB / 4) return false;
        piece.clear();
        while (piece.size() < kMiB) {
          piece += "line " + std::to_string(line * 7919) + std::string(line % 35, 'q') + '\n';
          ++line;
        }
        sent += piece.size();
        return true;
      },
      &peaks, {"-T", "8"});
  RecordProperty("encoder_peak_KiB", static_cast<int>(peaks.encoderKiB));
  RecordProperty("decoder_peak_KiB", static_cast<int>(peaks.decoderKiB));
  EXPECT_LT(peaks.encoderKiB, kPeakKiB);
  EXPECT_LT(peaks.decoderKiB, kPeakKiB);
}

}  // namespace
