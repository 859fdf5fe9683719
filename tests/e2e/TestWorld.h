// The files around one end-to-end run: a private temporary folder, the
// scenario file, the program's settings file and firmware files.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

// A folder of this test process's own (CTest may run cases side by side),
// emptied and removed when the owner goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Windows path of a file in the folder, with a trailing name.
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;  // with a trailing backslash
};

// Replaces the file with the bytes of text, in one step for a reader that
// may be reading it; false on failure.
bool WriteTextFile(const std::wstring& path, const std::string& text);
// The file's bytes as text; "" when it cannot be read.
std::string ReadTextFile(const std::wstring& path);

// The program's settings file, %APPDATA%\KAVIM\KAVIUpgraderMarovia.INI of
// the prefix's user. Its earlier content is kept aside while a test owns
// the file and put back when the owner goes.
class SettingsFile {
 public:
  SettingsFile();
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const std::wstring& Path() const { return path_; }
  void Remove();
  // Writes [Setting] DFU_FileName=value (ANSI), and nothing else.
  bool Remember(const std::string& value);
  // The value of DFU_FileName; false when the file or key is missing.
  bool Read(std::string* value) const;
  bool Exists() const;

 private:
  std::wstring path_;
  bool hadFile_ = false;
  std::string saved_;
};

// Makes a firmware file with the build's mkdfu tool. description is the
// file's own description text; a bad CRC makes the engine reject it. False
// (with the reason in *why) when mkdfu is missing or fails.
bool MakeFirmware(const std::wstring& path, const std::string& description, bool badCrc,
                  std::string* why);

// The path as the program holds it: 8-bit text in the ANSI code page.
std::string AnsiPath(const std::wstring& path);

}  // namespace e2e
