// Scenario file reader shared by the stand-ins, on the Windows profile functions.
#include "Scenario.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace scenario {

std::string FilePath() {
  char buf[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableA("KAVI_SCENARIO", buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "";
  std::string path(buf, n);
  if (path[0] == '/') {  // Unix path: Wine shows the Unix root as drive Z:
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
  return path;
}

// The key's text in *out; false when the variable, file, section or key is missing.
static bool ReadRaw(const char* section, const char* key, std::string* out) {
  const std::string file = FilePath();
  if (file.empty()) return false;
  // A marker that no real value holds tells a missing key from an empty one.
  static const char kMissing[] = "\x01missing\x01";
  char buf[4096];
  GetPrivateProfileStringA(section, key, kMissing, buf, sizeof buf, file.c_str());
  if (std::string(buf) == kMissing) return false;
  *out = buf;
  return true;
}

std::string ReadString(const char* section, const char* key, const std::string& def) {
  std::string text;
  return ReadRaw(section, key, &text) ? text : def;
}

static bool ParseNumber(const std::string& text, long* out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '\0') return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  *out = static_cast<long>(v);
  return true;
}

long ReadInt(const char* section, const char* key, long def) {
  long v;
  return ParseNumber(ReadString(section, key, ""), &v) ? v : def;
}

std::vector<long> ReadIntList(const char* section, const char* key, const std::vector<long>& def) {
  std::string text;
  if (!ReadRaw(section, key, &text)) return def;
  std::vector<long> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    long v;
    if (ParseNumber(text.substr(start, comma - start), &v)) out.push_back(v);
    start = comma + 1;
  }
  return out;
}

bool HasSection(const char* section) {
  const std::string file = FilePath();
  if (file.empty()) return false;
  char buf[16];
  // A present section with keys gives at least one byte; an empty or missing
  // one gives none, which is the same to every reader.
  return GetPrivateProfileSectionA(section, buf, sizeof buf, file.c_str()) > 0;
}

std::string ReadPath(const char* section, const char* key) {
  std::string path = ReadString(section, key, "");
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
  return path;
}

void AppendLog(const char* section, const std::string& line) {
  const std::string log = ReadPath(section, "Log");
  if (log.empty()) return;
  if (FILE* f = std::fopen(log.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace scenario
