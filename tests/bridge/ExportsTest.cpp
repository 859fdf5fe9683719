// The built FlashRelay.dll as a file: its 14 exports by name and ordinal, its
// load-time import of DFUEngine.dll and its one resource, the library manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FlashRelay.h"

namespace {

// Listed in ascending byte order, the order the export name table keeps; entry i is expected at
// ordinal i + 1, so a new export must go in its sorted place.
const char* const kExports[14] = {
    "DFUEngine_Create",         "DFUEngine_CreateUSB",        "DFUEngine_Destroy",
    "DFUEngine_GetCallback",    "DFUEngine_GetStatus",        "DFUEngine_GetUSBDeviceNames",
    "DFUEngine_InitDLL",        "DFUEngine_IsDFUFileValid",   "DFUEngine_SetCallback",
    "DFUEngine_SetTraceLevel",  "DFUEngine_StartDownload",    "DFUEngine_StartManifest",
    "DFUEngine_StartReconfigure", "DFUEngine_StartUpload",
};

HMODULE Relay() {
  // A call keeps the test's load-time import of the library.
  DFUEngine_SetTraceLevel(0);
  // GetModuleHandleA finds only a module already loaded and loads nothing, so without the
  // load-time import kept above this returns null.
  return GetModuleHandleA("FlashRelay.dll");
}

template <typename T>
const T* At(HMODULE module, DWORD rva) {
  // A loaded image maps each section at its relative virtual address, so adding the RVA to the
  // base gives the data in memory.
  return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int index) {
  const IMAGE_DOS_HEADER* dos = At<IMAGE_DOS_HEADER>(module, 0);
  // e_lfanew gives the offset of the NT headers; the relay shares this process, so its headers
  // have the same bitness as IMAGE_NT_HEADERS here.
  const IMAGE_NT_HEADERS* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[index];
}

TEST(Exports, EachNameAndItsOrdinalReachTheSameFunction) {
  HMODULE relay = Relay();
  ASSERT_NE(nullptr, relay);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(kExports[i]);
    FARPROC byName = GetProcAddress(relay, kExports[i]);
    // MAKEINTRESOURCEA passes the number as an ordinal; with Base 1, ordinal 1 is kExports[0].
    FARPROC byOrdinal = GetProcAddress(relay, MAKEINTRESOURCEA(i + 1));
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(byName, byOrdinal) << "ordinal " << i + 1;
  }
  // Ordinal 15, one past the last, must not resolve.
  EXPECT_EQ(nullptr, GetProcAddress(relay, MAKEINTRESOURCEA(15)));
}

TEST(Exports, TheExportTableHoldsExactlyTheUndecoratedNames) {
  HMODULE relay = Relay();
  const IMAGE_DATA_DIRECTORY& dir = Directory(relay, IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(0u, dir.VirtualAddress);
  const IMAGE_EXPORT_DIRECTORY* exports = At<IMAGE_EXPORT_DIRECTORY>(relay, dir.VirtualAddress);
  EXPECT_EQ(1u, exports->Base);
  // With NumberOfNames also 14 and each ordinals[i] equal to i, every slot from 1 to 14 has
  // exactly one name.
  EXPECT_EQ(14u, exports->NumberOfFunctions);
  ASSERT_EQ(14u, exports->NumberOfNames);
  const DWORD* names = At<DWORD>(relay, exports->AddressOfNames);
  const WORD* ordinals = At<WORD>(relay, exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    EXPECT_STREQ(kExports[i], At<char>(relay, names[i])) << "name " << i;
    // AddressOfNameOrdinals holds zero-based indexes into the function table, hence the + 1 in the
    // message; a decorated name fails the STREQ above.
    EXPECT_EQ(i, ordinals[i]) << kExports[i] << ": ordinal " << ordinals[i] + 1 << ", expected " << i + 1;
  }
}

TEST(Exports, DfuEngineDllIsBoundAtLoadTime) {
  HMODULE relay = Relay();
  const IMAGE_DATA_DIRECTORY& dir = Directory(relay, IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(0u, dir.VirtualAddress);
  std::vector<std::string> dlls;
  // The descriptor array ends at an all-zero entry, and testing Name is enough to stop;
  // delay-loaded libraries are listed elsewhere and would not count.
  for (const IMAGE_IMPORT_DESCRIPTOR* d = At<IMAGE_IMPORT_DESCRIPTOR>(relay, dir.VirtualAddress);
       d->Name != 0; ++d)
    dlls.push_back(At<char>(relay, d->Name));
  bool found = false;
  std::string all;
  for (const std::string& dll : dlls) {
    found |= lstrcmpiA(dll.c_str(), "DFUEngine.dll") == 0;
    all += dll + " ";
  }
  EXPECT_TRUE(found) << "imports: " << all;
}

struct ResourceWalk {
  // Filled by OnLanguage during the nested enumeration below.
  std::vector<std::string> seen;  // "type/name/language"
};

std::string Id(LPCSTR name) {
  // Integer ids print in decimal, so the manifest type appears as 24.
  return IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
}

BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param) {
  reinterpret_cast<ResourceWalk*>(param)->seen.push_back(Id(type) + "/" + Id(name) + "/" +
                                                          std::to_string(language));
  return TRUE;
}
BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  // Each callback returns TRUE so its enumeration goes on to the next entry.
  EnumResourceLanguagesA(module, type, name, OnLanguage, param);
  return TRUE;
}
BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param) {
  EnumResourceNamesA(module, type, OnName, param);
  return TRUE;
}

TEST(Exports, TheOnlyResourceIsAnEmptyLibraryManifest) {
  HMODULE relay = Relay();
  ResourceWalk walk;
  EnumResourceTypesA(relay, OnType, reinterpret_cast<LONG_PTR>(&walk));
  ASSERT_EQ(1u, walk.seen.size()) << "resources: " << ::testing::PrintToString(walk.seen);
  // Type 24 is RT_MANIFEST, name 2 the isolation-aware manifest id, language 1033 English (United
  // States).
  EXPECT_EQ("24/2/1033", walk.seen[0]);

  HRSRC res = FindResourceExA(relay, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(2), 1033);
  ASSERT_NE(nullptr, res);
  const char* data = static_cast<const char*>(LockResource(LoadResource(relay, res)));
  // Resource data has no terminator, so the length comes from SizeofResource.
  const std::string text(data, SizeofResource(relay, res));
  EXPECT_NE(std::string::npos,
            text.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"></assembly>"))
      << text;
  // Without assemblyIdentity or dependency elements the manifest binds no side-by-side assemblies.
  EXPECT_EQ(std::string::npos, text.find("assemblyIdentity")) << text;
  EXPECT_EQ(std::string::npos, text.find("dependency")) << text;
}

}  // namespace
