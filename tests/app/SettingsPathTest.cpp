// The settings file's folder and name from the application-data folder and
// the program file's path.
#include <gtest/gtest.h>

#include "SettingsPath.h"

TEST(SettingsPathTest, FolderAndFileName) {
  struct Case {
    const char* name;
    const char* appData;
    const char* program;
    const char* expected;
  };
  const Case cases[] = {
      {"usual", "C:\\Users\\ann\\AppData\\Roaming", "C:\\Tools\\KAVIUpgraderMarovia.exe",
       "C:\\Users\\ann\\AppData\\Roaming\\KAVIM\\KAVIUpgraderMarovia.INI"},
      {"application data ends with a backslash", "D:\\Data\\", "C:\\KAVIUpgraderMarovia.exe",
       "D:\\Data\\KAVIM\\KAVIUpgraderMarovia.INI"},
      {"another program name", "C:\\AD", "C:\\Tools\\Upgrader2.EXE", "C:\\AD\\KAVIM\\Upgrader2.INI"},
      {"dots in the name", "C:\\AD", "C:\\Tools\\kavi.upgrader.exe", "C:\\AD\\KAVIM\\kavi.upgrader.INI"},
      {"dot in a folder, none in the name", "C:\\AD", "C:\\v1.05\\upgrader", "C:\\AD\\KAVIM\\upgrader.INI"},
      {"no application data folder", "", "C:\\KAVIUpgraderMarovia.exe", "\\KAVIM\\KAVIUpgraderMarovia.INI"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFileName(SettingsFolder(c.appData), c.program), c.expected) << c.name;
  }
}
