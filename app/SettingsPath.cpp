// Where the settings file lives (see SettingsPath.h).
#include "SettingsPath.h"

namespace {

// Where the single-byte characters "\" and "." last stand in text, and
// whether the last character is a "\"; npos when there is none.
struct PathMarks {
  std::size_t lastSlash = std::string::npos;
  std::size_t lastDot = std::string::npos;
  bool endsWithSlash = false;
};

PathMarks FindMarks(const std::string& text, UINT codePage) {
  PathMarks marks;
  std::size_t i = 0;
  while (i < text.size()) {
    // A lead byte with its trail byte is one character; a lead byte in the
    // last place stands alone.
    if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
      i += 2;
      marks.endsWithSlash = false;
      continue;
    }
    if (text[i] == '\\') marks.lastSlash = i;
    if (text[i] == '.') marks.lastDot = i;
    marks.endsWithSlash = text[i] == '\\';
    ++i;
  }
  return marks;
}

}  // namespace

std::string SettingsFolder(const std::string& appData, UINT codePage) {
  std::string folder = appData;
  if (!FindMarks(folder, codePage).endsWithSlash) folder += '\\';
  return folder + "KAVIM";
}

std::string SettingsFileName(const std::string& folder, const std::string& programPath,
                             UINT codePage) {
  const PathMarks path = FindMarks(programPath, codePage);
  std::string base =
      path.lastSlash == std::string::npos ? programPath : programPath.substr(path.lastSlash + 1);
  const PathMarks name = FindMarks(base, codePage);
  if (name.lastDot != std::string::npos) base.erase(name.lastDot);
  return folder + "\\" + base + ".INI";
}
