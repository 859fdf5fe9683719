// The attach and detach trace lines as a debugger sees them: a child process
// run under this test as its debugger loads and frees FlashRelay.dll, in time
// zones whose local hour is not UTC's.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "WaitBound.h"

namespace {

struct ChildRun {
  std::vector<std::string> strings;  // every debug string, in order
  DWORD exitCode = 0xDEADBEEF;
  bool finished = false;
};

ChildRun DebugChild(const std::string& exe) {
  ChildRun run;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string cmd = "\"" + exe + "\"";
  if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                      nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
    return run;
  }
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < kWaitMs) {
    DEBUG_EVENT ev;
    if (!WaitForDebugEvent(&ev, 1000)) continue;
    DWORD status = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        const OUTPUT_DEBUG_STRING_INFO& info = ev.u.DebugString;
        std::string text(info.nDebugStringLength, '\0');
        SIZE_T got = 0;
        if (!info.fUnicode &&
            ReadProcessMemory(pi.hProcess, info.lpDebugStringData, &text[0], text.size(), &got)) {
          text.resize(got);
          if (!text.empty() && text.back() == '\0') text.pop_back();
          run.strings.push_back(text);
        }
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        run.exitCode = ev.u.ExitProcess.dwExitCode;
        run.finished = true;
        break;
    }
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    if (run.finished) break;
  }
  if (!run.finished) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

std::string Beside(const char* name) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self);
  return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

// The time text's leading "Wed Dec 16 18:" for a UTC time moved by offset
// minutes, worked out here from the calendar and not through the C runtime.
std::string LocalHourText(const SYSTEMTIME& utc, int offsetMinutes) {
  static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  FILETIME ft;
  SystemTimeToFileTime(&utc, &ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  t.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(offsetMinutes) * 60 * 10000000);
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SYSTEMTIME local;
  FileTimeToSystemTime(&ft, &local);
  char buf[32];
  wsprintfA(buf, "%s %s %02d %02d:", days[local.wDayOfWeek], months[local.wMonth - 1], local.wDay,
            local.wHour);
  return buf;
}

// Runs the child with TZ set (the C runtime reads its POSIX form) and restores
// the variable afterwards.
ChildRun DebugChildInZone(const char* tz) {
  char old[256];
  const DWORD had = GetEnvironmentVariableA("TZ", old, sizeof old);
  SetEnvironmentVariableA("TZ", tz);
  ChildRun run = DebugChild(Beside("flashrelay_loader.exe"));
  SetEnvironmentVariableA("TZ", had && had < sizeof old ? old : nullptr);
  return run;
}

struct Zone {
  const char* tz;
  int offsetMinutes;  // local time minus UTC
};

// Two zones on either side of UTC: at any hour of the day, local time differs
// from UTC in both, so a line in UTC fails both rows.
const Zone kZones[] = {{"JST-9", 9 * 60}, {"EST5", -5 * 60}};

TEST(Trace, OneAttachAndOneDetachLineInLocalTimeAsADebuggerSeesThem) {
  const std::string time =
      "  - (Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] [0-9]{4}\n\n";
  const std::regex attach("FlashRelay\\.dll : Enter DLL_PROCESS_ATTACH, DLL attached\\.  \\*\\*\\*\\*\\*" + time);
  const std::regex detach("FlashRelay\\.dll : Enter DLL_PROCESS_DETACH : DLL detached\\.  \\*\\*\\*\\*\\*" + time);
  for (const Zone& zone : kZones) {
    SCOPED_TRACE(zone.tz);
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    const ChildRun run = DebugChildInZone(zone.tz);
    GetSystemTime(&after);
    ASSERT_TRUE(run.finished) << "the child did not end within " << kWaitMs / 1000 << " s";
    EXPECT_EQ(0u, run.exitCode) << "the child could not load or free the library";

    std::vector<std::string> ours;
    for (const std::string& s : run.strings)
      if (s.find("FlashRelay") != std::string::npos) ours.push_back(s);
    ASSERT_EQ(2u, ours.size()) << ::testing::PrintToString(run.strings);
    EXPECT_TRUE(std::regex_match(ours[0], attach)) << "got " << ::testing::PrintToString(ours[0]);
    EXPECT_TRUE(std::regex_match(ours[1], detach)) << "got " << ::testing::PrintToString(ours[1]);

    const std::string early = LocalHourText(before, zone.offsetMinutes);
    const std::string late = LocalHourText(after, zone.offsetMinutes);
    for (const std::string& line : ours) {
      const size_t at = line.find(" - ");
      ASSERT_NE(std::string::npos, at) << line;
      const std::string hour = line.substr(at + 3, early.size());
      EXPECT_TRUE(hour == early || hour == late)
          << "local date and hour " << hour << ", expected " << early << " (UTC " << LocalHourText(before, 0)
          << ")";
    }
  }
}

}  // namespace
