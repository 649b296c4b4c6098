/*
 * Finds the pointer through which a loaded module calls an imported function, by walking the
 * module's PE headers in memory, and swaps it for the lifetime of an ImportHook. The module must
 * stay loaded until the hook is destroyed, since the destructor writes into its table.
 */
#include "import_hook.hpp"

#include <cstring>

namespace varnok::test {
namespace {

// The import address table entry through which `module` calls `function`
// from `dll`, found by the name in its import lookup table; null if none.
void** FindImportSlot(HMODULE module, const char* dll, const char* function) {
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (const auto* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    if (d->OriginalFirstThunk == 0) continue;
    // The loader overwrites the slots with addresses but leaves the names alone, so both arrays
    // are stepped together: the third name belongs to the third slot.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void WriteSlot(void** slot, void* value) {
  DWORD protection = 0;
  // The table may lie in read-only memory, so the page is made writable for the exchange and then
  // given its former protection.
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
  InterlockedExchangePointer(slot, value);
  VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

ImportHook::ImportHook(HMODULE module, const char* dll, const char* function, void* replacement) {
  if (module == nullptr) return;
  slot_ = FindImportSlot(module, dll, function);
  if (slot_ == nullptr) return;
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

ImportHook::~ImportHook() {
  // Two hooks on one slot must be destroyed in reverse order, or the later one puts the earlier
  // one's replacement back.
  if (slot_ != nullptr) WriteSlot(slot_, original_);
}

}  // namespace varnok::test
