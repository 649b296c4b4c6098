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

// Copies what the exception carries, before anything is unwound.
void Capture(const EXCEPTION_RECORD& record, RawRecord& raw) noexcept {
  raw.code = record.ExceptionCode;
  raw.flags = record.ExceptionFlags;
  raw.parameterCount = std::min<DWORD>(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
  std::copy_n(record.ExceptionInformation, raw.parameterCount, raw.parameters.begin());
  raw.messageLength = 0;
  if (raw.code == VARNOK_EXCEPTION_CODE && raw.parameterCount == VARNOK_EXCEPTION_PARAMS &&
      raw.parameters[1] != 0) {
    raw.messageLength = std::min<std::size_t>(raw.parameters[2], raw.message.size());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the record carries an address
    std::copy_n(reinterpret_cast<const char*>(raw.parameters[1]), raw.messageLength,
                raw.message.begin());
  }
}

#if defined(__i386__)

// x86: exception handlers are a chain of frames on the stack, its head at
// fs:[0]. CatchSeh puts a frame of its own on top for the call.

// The handler receives the address of `registration` as its establisher
// frame, so it comes first.
struct CaptureFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  void* resume[5];  // __builtin_setjmp's buffer
  RawRecord raw;
};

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
  Capture(*record, frame->raw);
  // Run the handlers of the frames above ours (the library's, if any), leave
  // ours on top of the chain, then go back to the setjmp point.
  RtlUnwind(establisher, nullptr, record, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

// Calls `call(context)` with the frame on top of the chain; false when it
// returned, true when an exception was captured into `raw`.
bool CallCapturing(void (*call)(void*), void* context, RawRecord& raw) {
  CaptureFrame frame{};
  frame.registration.Next = ChainHead();
  frame.registration.Handler = &Handler;
  if (__builtin_setjmp(frame.resume) == 0) {
    SetChainHead(&frame.registration);
    call(context);
    SetChainHead(frame.registration.Next);
    return false;
  }
  SetChainHead(frame.registration.Next);
  raw = frame.raw;
  return true;
}

#else

// x64: handlers live in the unwind tables, which a compiler without __try
// cannot extend, so a vectored handler, called before any frame's, takes
// the exception while this thread is inside CatchSeh. It resumes at the
// setjmp point by continuing with the registers that __builtin_setjmp saved.
// The frames in between are left without running their handlers: the
// exports raise from a frame with nothing to destroy. (The C host tests go
// through the frames' handlers.)

struct CaptureFrame {
  void* resume[5];  // __builtin_setjmp's buffer: frame pointer, address, stack pointer
  RawRecord raw;
  CaptureFrame* outer;
};

// This thread's innermost CatchSeh.
thread_local CaptureFrame* innermost = nullptr;

LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* info) {
  CaptureFrame* frame = innermost;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // Only errors (severity bits 11). Informational codes, such as a debug
  // string, are handled where they are raised, and C++ exceptions (GCC's
  // 0x2?474343) are the C++ runtime's own business inside the call.
  if (frame == nullptr || (code & 0xC0000000U) != 0xC0000000U) return EXCEPTION_CONTINUE_SEARCH;
  Capture(*info->ExceptionRecord, frame->raw);
  innermost = frame->outer;
  CONTEXT& registers = *info->ContextRecord;
  registers.Rbp = reinterpret_cast<DWORD64>(frame->resume[0]);
  registers.Rip = reinterpret_cast<DWORD64>(frame->resume[1]);
  registers.Rsp = reinterpret_cast<DWORD64>(frame->resume[2]);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Installed once, for the process's lifetime.
void InstallHandler() {
  static const PVOID handle = AddVectoredExceptionHandler(1, &VectoredHandler);
  (void)handle;
}

bool CallCapturing(void (*call)(void*), void* context, RawRecord& raw) {
  InstallHandler();
  CaptureFrame frame{};
  frame.outer = innermost;
  if (__builtin_setjmp(frame.resume) == 0) {
    innermost = &frame;
    call(context);
    innermost = frame.outer;
    return false;
  }
  raw = frame.raw;
  return true;
}

#endif

}  // namespace

std::optional<SehRecord> CatchSeh(void (*call)(void*), void* context) {
  RawRecord raw{};
  if (!CallCapturing(call, context, raw)) return std::nullopt;

  SehRecord out;
  out.code = raw.code;
  out.flags = raw.flags;
  out.parameterCount = raw.parameterCount;
  out.parameters = raw.parameters;
  out.message.assign(raw.message.data(), raw.messageLength);
  return out;
}

}  // namespace varnok::test
