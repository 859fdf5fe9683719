// The INI-file class of the class library, over the Windows profile functions.
#pragma once

#include <string>

#include "SysUtils.h"

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
  const std::string& FileName() const { return FFileName; }

  // The key's value, or def when the file, section or key is missing or unreadable.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Raises EIniFileException "Unable to write to <file>" when the write fails.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::string FFileName;
};
