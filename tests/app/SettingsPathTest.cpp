// The settings file's folder and name from the application-data folder and
// the program file's path, in a single-byte and in a double-byte code page.
#include <gtest/gtest.h>

#include "SettingsPath.h"

namespace {

// Japanese in code page 932: ソ (83 5C) and 表 (95 5C) end in the byte of
// "\"; フ is 83 74, ト is 83 67.
#define SO "\x83\x5c"
#define FU "\x83\x74"
#define TO "\x83\x67"
#define HYOU "\x95\x5c"

const UINT kWestern = 1252, kJapanese = 932;

}  // namespace

TEST(SettingsPathTest, FolderAndFileName) {
  struct Case {
    const char* name;
    const char* appData;
    const char* program;
    const char* expected;
    bool asciiOnly;  // then the same in both code pages; else code page 932 only
  };
  const Case cases[] = {
      {"usual", "C:\\Users\\ann\\AppData\\Roaming", "C:\\Tools\\KAVIUpgraderMarovia.exe",
       "C:\\Users\\ann\\AppData\\Roaming\\KAVIM\\KAVIUpgraderMarovia.INI", true},
      {"application data ends with a backslash", "D:\\Data\\", "C:\\KAVIUpgraderMarovia.exe",
       "D:\\Data\\KAVIM\\KAVIUpgraderMarovia.INI", true},
      {"another program name", "C:\\AD", "C:\\Tools\\Upgrader2.EXE", "C:\\AD\\KAVIM\\Upgrader2.INI", true},
      {"dots in the name", "C:\\AD", "C:\\Tools\\kavi.upgrader.exe", "C:\\AD\\KAVIM\\kavi.upgrader.INI", true},
      {"dot in a folder, none in the name", "C:\\AD", "C:\\v1.05\\upgrader", "C:\\AD\\KAVIM\\upgrader.INI",
       true},
      {"no application data folder", "", "C:\\KAVIUpgraderMarovia.exe", "\\KAVIM\\KAVIUpgraderMarovia.INI",
       true},
      {"name beginning with 0x5C as a trail byte", "C:\\AD", "C:\\Tools\\" SO FU TO ".exe",
       "C:\\AD\\KAVIM\\" SO FU TO ".INI", false},
      {"name that is one such character", "C:\\AD", "C:\\Tools\\" HYOU ".exe", "C:\\AD\\KAVIM\\" HYOU ".INI",
       false},
      {"such a name without extension", "C:\\AD", "C:\\Tools\\" HYOU, "C:\\AD\\KAVIM\\" HYOU ".INI", false},
      {"such a folder above the program", "C:\\AD", "C:\\" HYOU "\\" SO ".v1\\kavi.exe",
       "C:\\AD\\KAVIM\\kavi.INI", false},
      {"application data ending in such a character", "C:\\Users\\" HYOU, "C:\\kavi.exe",
       "C:\\Users\\" HYOU "\\KAVIM\\kavi.INI", false},
      {"such a character, then a backslash", "C:\\Users\\" HYOU "\\", "C:\\kavi.exe",
       "C:\\Users\\" HYOU "\\KAVIM\\kavi.INI", false},
  };
  for (const Case& c : cases) {
    for (UINT codePage : {kWestern, kJapanese}) {
      if (!c.asciiOnly && codePage != kJapanese) continue;
      EXPECT_EQ(SettingsFileName(SettingsFolder(c.appData, codePage), c.program, codePage), c.expected)
          << c.name << ", code page " << codePage;
    }
  }
}
