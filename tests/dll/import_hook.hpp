// Puts a test's own function in place of one that a loaded module imports,
// in that module's import address table only: the test sees every call the
// module makes to it, and none of its own.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnok::test {

class ImportHook {
 public:
  // Hooks `function` as `module` imports it from `dll` (the name compared
  // without regard to case). Hooks nothing when `module` has no such import:
  // see ok().
  ImportHook(HMODULE module, const char* dll, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  [[nodiscard]] bool ok() const { return slot_ != nullptr; }

  // What the import pointed at before: the function a hook calls on to.
  [[nodiscard]] void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace varnok::test
