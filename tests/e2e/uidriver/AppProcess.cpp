// Starting and ending the program under test; text conversions for checks.
#include "AppProcess.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "WaitBound.h"

namespace uidriver {

namespace {

struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with the changes applied, as a block of
// "NAME=value\0" strings ending in an extra "\0".
std::vector<wchar_t> BuildEnvironment(const EnvChanges& changes) {
  std::map<std::wstring, std::wstring, NoCaseLess> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    // Entries such as "=C:=C:\dir" start with "=": keep the name's first character.
    size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (block) FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value.empty())
      vars.erase(name);
    else
      vars[name] = value;
  }
  std::vector<wchar_t> out;
  for (const auto& [name, value] : vars) {
    std::wstring entry = name + L"=" + value;
    out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

std::string LastErrorText(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

AppProcess::~AppProcess() { Kill(); }

bool AppProcess::Start(const std::wstring& exe, const EnvChanges& env) {
  Kill();
  std::vector<wchar_t> envBlock = BuildEnvironment(env);
  std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
  std::wstring cmdline = L"\"" + exe + L"\"";
  std::vector<wchar_t> cmd(cmdline.begin(), cmdline.end());
  cmd.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // A job that kills the program when this test process goes away, whatever
  // the way it ends; where jobs are unavailable, the destructor still kills.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  auto create = [&] {
    startTick_ = GetTickCount();
    return CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          envBlock.data(), folder.empty() ? nullptr : folder.c_str(), &si, &pi_) != FALSE;
  };
  bool started = create();
  // Under Wine on a loaded machine a new process now and then dies while
  // Wine is still starting it, before any of its own code runs; CreateProcess
  // then fails with ERROR_INTERNAL_ERROR. That is no fault of the program:
  // start it once more, and say so.
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) {
    fprintf(stderr, "uidriver: CreateProcess failed with error 1359 (ERROR_INTERNAL_ERROR): the new "
            "process ended while Wine was starting it; starting it once more\n");
    started = create();
  }
  if (!started) {
    error_ = LastErrorText("CreateProcess");
    pi_ = PROCESS_INFORMATION{};
    if (job_) CloseHandle(job_);
    job_ = nullptr;
    return false;
  }
  if (job_) AssignProcessToJobObject(job_, pi_.hProcess);
  return true;
}

void AppProcess::Kill() {
  if (pi_.hProcess) {
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(pi_.hProcess, 0xDEAD);
      WaitForSingleObject(pi_.hProcess, kWaitMs);
    }
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
  pi_ = PROCESS_INFORMATION{};
  if (job_) CloseHandle(job_);
  job_ = nullptr;
}

bool AppProcess::WaitExit(DWORD timeoutMs) {
  return pi_.hProcess && WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool AppProcess::Running() const {
  return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD AppProcess::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (pi_.hProcess) GetExitCodeProcess(pi_.hProcess, &code);
  return code;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string ThroughCodePage(const std::string& utf8, UINT cp) {
  std::wstring wide = Widen(utf8);
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string ansi(n, '\0');
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, nullptr,
                      nullptr);
  int m = MultiByteToWideChar(cp, 0, ansi.data(), n, nullptr, 0);
  std::wstring back(m, L'\0');
  MultiByteToWideChar(cp, 0, ansi.data(), n, back.data(), m);
  return Narrow(back);
}

}  // namespace uidriver
