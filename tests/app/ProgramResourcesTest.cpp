// The program's own resources, read back from the built program files with
// the Win32 resource functions: the manifest's common controls, the version
// block and the icon MAINICON. A resource left out of the build fails here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The program beside this test, and the shipped 32-bit one when the run
// names it (KAVI_SHIPPED_PROGRAM, a Unix path).
std::vector<std::string> Programs() {
  // The test's own path is cut after its last backslash, and the program's name is appended. A
  // shipped path such as /opt/a.exe becomes Z:\opt\a.exe. It is added only when it exists and
  // differs from the program beside the test.
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string own = module;
  own = own.substr(0, own.find_last_of('\\') + 1) + "KAVIUpgraderMarovia.exe";
  std::vector<std::string> programs = {own};
  if (const char* shipped = std::getenv("KAVI_SHIPPED_PROGRAM")) {
    std::string path = std::string("Z:") + shipped;
    for (char& c : path)
      if (c == '/') c = '\\';
    if (path != own && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
      programs.push_back(path);
  }
  return programs;
}

// A program file loaded as resources only; nothing of it runs.
class ProgramFile {
 public:
  // The two flags map the file for reading resources only. The module is null on failure, which
  // each test checks through Module().
  explicit ProgramFile(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  // Frees the module only when the load succeeded.
  ~ProgramFile() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE Module() const { return module_; }
  // The bytes of one resource; empty when it is missing.
  std::string Resource(LPCSTR type, LPCSTR name) const {
    // FindResourceA takes the name before the type, the reverse of this method's parameters.
    HRSRC found = FindResourceA(module_, name, type);
    if (!found) return "";
    HGLOBAL loaded = LoadResource(module_, found);
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // The length comes from SizeofResource rather than a terminator, so zero bytes inside the
    // resource are kept.
    return data ? std::string(data, SizeofResource(module_, found)) : "";
  }

 private:
  HMODULE module_;
};

// The text of one XML attribute in element, "" when it has none.
std::string Attribute(const std::string& element, const std::string& name) {
  // The leading space and the opening quote make the key match only a whole attribute name, so
  // "name" cannot match the end of a longer attribute name. Without a closing quote, the rest of
  // the element is returned.
  const std::string key = " " + name + "=\"";
  size_t at = element.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return element.substr(at, element.find('"', at) - at);
}

// Called once for each resource name; returning TRUE continues the enumeration, so the int behind
// count ends up as the number of names.
BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

#pragma pack(push, 1)
// These structs mirror the packed on-disk layout of an RT_GROUP_ICON resource: a 6-byte header,
// followed by one 14-byte entry for each image.
struct IconGroupHeader {
  WORD reserved, type, count;
};
struct IconGroupEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(IconGroupHeader) == 6 && sizeof(IconGroupEntry) == 14, "RT_GROUP_ICON layout");

}  // namespace

TEST(ProgramResourcesTest, TheManifestNamesCommonControlsSix) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    ProgramFile file(program);
    ASSERT_NE(file.Module(), nullptr) << "cannot read the program file, error " << GetLastError();
    // Type 24 is RT_MANIFEST, and id 1 is the manifest of a program file.
    const std::string manifest = file.Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
    ASSERT_FALSE(manifest.empty()) << "no manifest (type 24, id 1)";
    // Only the first dependentAssembly is examined, and only its first assemblyIdentity.
    const size_t begin = manifest.find("<dependentAssembly>");
    const size_t end = manifest.find("</dependentAssembly>");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << manifest;
    const std::string dependency = manifest.substr(begin, end - begin);
    const size_t identity = dependency.find("<assemblyIdentity");
    ASSERT_NE(identity, std::string::npos) << dependency;
    // The element runs from "<assemblyIdentity" up to the next '>', and Attribute searches only
    // within it.
    const std::string element = dependency.substr(identity, dependency.find('>', identity) - identity);
    EXPECT_EQ(Attribute(element, "name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ(Attribute(element, "version"), "6.0.0.0");
    EXPECT_EQ(Attribute(element, "publicKeyToken"), "6595b64144ccf1df");
    EXPECT_EQ(Attribute(element, "language"), "*");
  }
}

TEST(ProgramResourcesTest, TheVersionBlockCarriesTheStatedFields) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    DWORD ignored = 0;
    // A size of 0 means the file has no version block.
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" gives the fixed part of the version block.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    // The signature 0xFEEF04BD marks a valid VS_FIXEDFILEINFO. Each MS word holds major.minor and
    // each LS word holds build.revision, so 0x00010000 with 0x00000001 reads as 1.0.0.1.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    struct Translation {
      WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Each pair is 4 bytes, so a length of exactly 4 means exactly one translation.
    ASSERT_EQ(length, sizeof *translation) << "one translation";
    // Language 0x0409 with code page 1252, or 0x4E4 in hex, spells the "040904E4" block that the
    // string entries below are read from.
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->codePage, 1252);

    struct Entry {
      const char* name;
      const char* value;
    };
    const Entry entries[] = {
        {"FileDescription", "Bluetooth Firmware Upgrader"},
        {"FileVersion", "1.0.0.1"},
        {"ProductVersion", "1.0.0.0"},
        {"CompanyName", ""},
        {"InternalName", ""},
        {"OriginalFilename", ""},
        {"ProductName", ""},
        {"LegalCopyright", ""},
        {"LegalTrademarks", ""},
        {"Comments", ""},
    };
    for (const Entry& e : entries) {
      char* value = nullptr;
      UINT chars = 0;
      const std::string key = std::string("\\StringFileInfo\\040904E4\\") + e.name;
      // Present (an empty entry too); its text as stated.
      EXPECT_TRUE(VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
          << e.name << " is missing";
      // A null value or zero characters compares as an empty text.
      EXPECT_EQ(std::string(value && chars ? value : ""), e.value) << e.name;
    }
  }
}

TEST(ProgramResourcesTest, MainIconIsTheOnlyIconAndOne32By32ImageIn16Colours) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    ProgramFile file(program);
    ASSERT_NE(file.Module(), nullptr);
    int groups = 0;
    // Counts every icon group in the file; exactly one may exist.
    EnumResourceNamesA(file.Module(), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, CountName,
                       reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, 1) << "icon groups in the program";

    const std::string group = file.Resource(MAKEINTRESOURCEA(14), "MAINICON");
    ASSERT_GE(group.size(), sizeof(IconGroupHeader)) << "no MAINICON";
    IconGroupHeader header;
    memcpy(&header, group.data(), sizeof header);
    // In an icon group, type 1 marks icons and type 2 marks cursors.
    EXPECT_EQ(header.type, 1) << "an icon, not a cursor";
    ASSERT_EQ(header.count, 1) << "images in MAINICON";
    ASSERT_GE(group.size(), sizeof header + sizeof(IconGroupEntry));
    IconGroupEntry entry;
    memcpy(&entry, group.data() + sizeof header, sizeof entry);
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    EXPECT_EQ(entry.colorCount, 16);
    EXPECT_EQ(entry.bitCount, 4);

    // The image itself: a 4-bit bitmap of 32 by 32 (twice the height: the
    // colour rows, then the mask rows).
    const std::string image = file.Resource(MAKEINTRESOURCEA(3) /* RT_ICON */, MAKEINTRESOURCEA(entry.id));
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << "no image " << entry.id;
    BITMAPINFOHEADER bitmap;
    memcpy(&bitmap, image.data(), sizeof bitmap);
    EXPECT_EQ(bitmap.biWidth, 32);
    EXPECT_EQ(bitmap.biHeight, 64);
    EXPECT_EQ(bitmap.biBitCount, 4);
    // BI_RGB means the bitmap is uncompressed, so its size is fixed: 40 + 64 + 512 + 128 = 744
    // bytes. A 4-bit row of 32 pixels takes 16 bytes, and a 1-bit mask row takes 4.
    EXPECT_EQ(bitmap.biCompression, static_cast<DWORD>(BI_RGB));
    // 16 palette entries, 32 rows of 16 colour bytes and 32 rows of 4 mask bytes.
    EXPECT_EQ(image.size(), sizeof bitmap + 16 * 4 + 32 * 16 + 32 * 4);
  }
}
