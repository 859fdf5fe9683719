// The INI-file class of the class library, over the Windows profile functions.
#include "IniFiles.h"

#include <windows.h>

#include <vector>

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  // Values longer than the buffer are cut by GetPrivateProfileStringA; the result ends at the
  // first NUL.
  std::vector<char> buffer(2048, '\0');
  GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer.data(),
                           static_cast<DWORD>(buffer.size()), FFileName.c_str());
  return buffer.data();
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // Any failure of the profile write raises an exception naming the file.
  if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), FFileName.c_str()))
    throw EIniFileException("Unable to write to " + FFileName);
}
