// Helpers of the bridge tests: temporary files named per process, a scenario
// file that is removed again, the engine's log, UTF-8 text for comparisons.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "WaitBound.h"

namespace testsupport {

// A path in the temporary folder, unique to this process.
std::string TempPath(const std::string& name);

std::string Utf8(const std::wstring& text);

// Bytes of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

// Writes a scenario file, points KAVI_SCENARIO at it and names a fresh engine
// log in its [Engine] section; undoes all of it when destroyed. The text is
// written as UTF-8 with a byte-order mark, so device names may leave ASCII.
class ScenarioFile {
 public:
  // engineKeys: lines of the [Engine] section ("Key=Value\n"...).
  explicit ScenarioFile(const std::string& engineKeys);
  ~ScenarioFile();
  ScenarioFile(const ScenarioFile&) = delete;
  ScenarioFile& operator=(const ScenarioFile&) = delete;

  void Rewrite(const std::string& engineKeys);
  // The engine's log lines so far.
  std::vector<std::string> LogLines() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_, log_;
};

// Waits until done() holds, at most the bound of the tests' waits for a state
// that must come; false on time-out.
template <typename Pred>
bool WaitFor(Pred done, DWORD timeoutMs = kWaitMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(2);
  }
  return true;
}

}  // namespace testsupport
