// Helpers of the bridge tests (see TestSupport.h).
#include "TestSupport.h"

#include <fstream>
#include <sstream>

namespace testsupport {

// The process id in the name keeps test processes that run at once apart, while one name asked for
// twice in a process gives the same path, so two helpers of one test that ask for the same name
// share one file.
std::string TempPath(const std::string& name) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  return std::string(dir) + "bridge_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  // The first call, with no output buffer, only measures the UTF-8 byte count; the second fills a
  // string of exactly that size. The empty text returns before either call, so neither is made
  // with a length of zero.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

ScenarioFile::ScenarioFile(const std::string& engineKeys)
    : path_(TempPath("scenario.ini")), log_(TempPath("engine.log")) {
  // Removed first, so LogLines returns only what the engine writes while this scenario lives.
  DeleteFileA(log_.c_str());
  Rewrite(engineKeys);
  // Set only after the file is written, so an engine that reads the variable finds the whole file.
  SetEnvironmentVariableA("KAVI_SCENARIO", path_.c_str());
}

ScenarioFile::~ScenarioFile() {
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  DeleteFileA(path_.c_str());
  DeleteFileA(log_.c_str());
}

void ScenarioFile::Rewrite(const std::string& engineKeys) {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  // Truncating means new keys replace the old ones whole; the Log line is written again each time,
  // so the log stays named.
  out << "\xEF\xBB\xBF[Engine]\r\nLog=" << log_ << "\r\n" << engineKeys;
}

std::vector<std::string> ScenarioFile::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testsupport
