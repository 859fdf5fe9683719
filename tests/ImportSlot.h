// Finds the entry of a module's import table through which its calls of one
// imported function go, so that a test can watch or hold those calls.
#pragma once

#include <windows.h>

// The import table slot of module that holds function, imported from dll;
// null when the module does not import it from there.
inline void** ImportSlotIn(HMODULE module, const char* dll, void* function) {
  auto* base = reinterpret_cast<BYTE*>(module);
  if (!base) return nullptr;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return nullptr;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    for (auto* t = reinterpret_cast<void**>(base + d->FirstThunk); *t; ++t)
      if (*t == function) return t;
  }
  return nullptr;
}

// The same in this program's own import table.
inline void** ImportSlot(const char* dll, void* function) {
  return ImportSlotIn(GetModuleHandleA(nullptr), dll, function);
}

// Writes value into an import table slot; returns what was there.
inline void* SwapImport(void** slot, void* value) {
  DWORD was;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
  void* old = *slot;
  *slot = value;
  VirtualProtect(slot, sizeof *slot, was, &was);
  return old;
}
