/*
 * Walks a loaded module's import directory for a function imported by name, swaps its address slot
 * for the replacement, and puts the old address back on destruction; if nothing matches, the slot
 * stays null and nothing is written.
 */
#include "tests/reliability/import_patch.h"

#include <cstdint>
#include <cstring>

namespace {

void Store(void** slot, void* value) {
  DWORD previous = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous);
  *slot = value;
  // VirtualProtect fails without somewhere to put the old protection, so previous is passed again.
  VirtualProtect(slot, sizeof *slot, previous, &previous);
}

}  // namespace

ScopedImportPatch::ScopedImportPatch(const char* dll, const char* function, const void* replacement, HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module != nullptr ? module : GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
    // Once the loader has written addresses over FirstThunk, the names can be read only through
    // OriginalFirstThunk, so a descriptor without it is passed over.
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0 || d->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    // The two arrays run in parallel: entry n of names describes the address in entry n, so both
    // pointers must advance together.
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      // An import by ordinal holds a number here, not the offset of a name.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      slot_ = reinterpret_cast<void**>(&addresses->u1.Function);
      original_ = *slot_;
      Store(slot_, const_cast<void*>(replacement));
      return;
    }
  }
}

ScopedImportPatch::~ScopedImportPatch() {
  // The module must still be loaded here, and two patches of one entry must end in reverse order,
  // or the older replacement comes back.
  if (slot_ != nullptr) Store(slot_, original_);
}
