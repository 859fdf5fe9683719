// Where the settings file lives (see SettingsPath.h).
#include "SettingsPath.h"

std::string SettingsFolder(const std::string& appData) {
  std::string folder = appData;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder + "KAVIM";
}

std::string SettingsFileName(const std::string& folder, const std::string& programPath) {
  std::size_t slash = programPath.find_last_of('\\');
  std::string base = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  std::size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  return folder + "\\" + base + ".INI";
}
