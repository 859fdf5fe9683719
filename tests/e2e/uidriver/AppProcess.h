// Starts a program under test with its own environment and makes sure it ends:
// the owner kills it (and waits for it) when it goes out of scope.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace uidriver {

// Environment changes for the child on top of this process's environment:
// a value sets the variable, an empty value removes it.
using EnvChanges = std::map<std::wstring, std::wstring>;

class AppProcess {
 public:
  AppProcess() = default;
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Starts exe (a Windows path) in its own folder. False when CreateProcess
  // fails; Error() then says why.
  bool Start(const std::wstring& exe, const EnvChanges& env);

  // Ends the process if it still runs and waits (bounded) for it. Safe to call twice.
  void Kill();

  // Waits up to timeoutMs for the process to end by itself.
  bool WaitExit(DWORD timeoutMs);
  bool Running() const;
  DWORD Id() const { return pi_.dwProcessId; }
  HANDLE Handle() const { return pi_.hProcess; }
  // The exit code once the process has ended; STILL_ACTIVE before.
  DWORD ExitCode() const;
  // Tick count (GetTickCount) taken just before CreateProcess.
  DWORD StartTick() const { return startTick_; }
  const std::string& Error() const { return error_; }

 private:
  PROCESS_INFORMATION pi_{};
  HANDLE job_ = nullptr;
  DWORD startTick_ = 0;
  std::string error_;
};

// The folder of this program (the build's bin folder), with a trailing backslash.
std::wstring OwnFolder();

// UTF-8 <-> UTF-16 and a code page's round trip, for comparing texts that
// the program under test shows.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// What a UTF-8 text becomes after a trip through code page cp (the program
// keeps its texts as 8-bit text in its ANSI code page), back in UTF-8.
std::string ThroughCodePage(const std::string& utf8, UINT cp);

}  // namespace uidriver
