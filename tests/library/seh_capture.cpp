#include "seh_capture.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "varnok.h"

namespace varnok::test {
namespace {

// Copied inside the handler: no allocation while an exception is being
// dispatched.
struct RawRecord {
  DWORD code;
  DWORD flags;
  DWORD parameterCount;
  std::array<ULONG_PTR, EXCEPTION_MAXIMUM_PARAMETERS> parameters;
  std::array<char, 256> message;
  std::size_t messageLength;
};

// The handler receives the address of `registration` as its establisher
// frame, so it comes first.
struct CaptureFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  void* resume[5];  // __builtin_setjmp's buffer
  RawRecord raw;
};

// The head of this thread's SEH chain, at fs:[0].
EXCEPTION_REGISTRATION_RECORD* ChainHead() noexcept {
  EXCEPTION_REGISTRATION_RECORD* head = nullptr;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) noexcept {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

EXCEPTION_DISPOSITION NTAPI Handler(EXCEPTION_RECORD* record, PVOID establisher, CONTEXT* /*ctx*/,
                                    PVOID /*dispatcher*/) {
  // Called again while RtlUnwind passes our own frame: nothing to do.
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    return ExceptionContinueSearch;
  }
  auto* frame = static_cast<CaptureFrame*>(establisher);
  RawRecord& raw = frame->raw;
  raw.code = record->ExceptionCode;
  raw.flags = record->ExceptionFlags;
  raw.parameterCount = std::min<DWORD>(record->NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
  std::copy_n(record->ExceptionInformation, raw.parameterCount, raw.parameters.begin());
  raw.messageLength = 0;
  if (raw.code == VARNOK_EXCEPTION_CODE && raw.parameterCount == VARNOK_EXCEPTION_PARAMS &&
      raw.parameters[1] != 0) {
    raw.messageLength = std::min<std::size_t>(raw.parameters[2], raw.message.size());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the record carries an address
    std::copy_n(reinterpret_cast<const char*>(raw.parameters[1]), raw.messageLength,
                raw.message.begin());
  }
  // Run the handlers of the frames above ours (the library's, if any), leave
  // ours on top of the chain, then go back to the setjmp point.
  RtlUnwind(establisher, nullptr, record, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

}  // namespace

std::optional<SehRecord> CatchSeh(void (*call)(void*), void* context) {
  CaptureFrame frame{};
  frame.registration.Next = ChainHead();
  frame.registration.Handler = &Handler;
  if (__builtin_setjmp(frame.resume) == 0) {
    SetChainHead(&frame.registration);
    call(context);
    SetChainHead(frame.registration.Next);
    return std::nullopt;
  }
  SetChainHead(frame.registration.Next);

  SehRecord out;
  out.code = frame.raw.code;
  out.flags = frame.raw.flags;
  out.parameterCount = frame.raw.parameterCount;
  out.parameters = frame.raw.parameters;
  out.message.assign(frame.raw.message.data(), frame.raw.messageLength);
  return out;
}

}  // namespace varnok::test
