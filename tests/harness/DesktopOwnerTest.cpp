// The run's desktop process belongs to the keeper that wine_start starts, so
// no test program starts it (it would keep that program's CTest pipe open).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ProcessEntry {
  DWORD id = 0, parent = 0;
  std::string name;
};

// The processes of this Wine session, as the snapshot lists them.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> list;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
    list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  CloseHandle(snap);
  return list;
}

TEST(DesktopOwner, TheDesktopProcessWasStartedByTheKeeper) {
  const std::vector<ProcessEntry> all = Processes();
  ASSERT_FALSE(all.empty()) << "no process snapshot";
  const ProcessEntry* desktop = nullptr;
  for (const ProcessEntry& p : all)
    if (lstrcmpiA(p.name.c_str(), "explorer.exe") == 0) desktop = &p;
  ASSERT_NE(nullptr, desktop) << "no desktop process: was the session started with wine_start?";
  std::string parent = "a process that has ended";
  for (const ProcessEntry& p : all)
    if (p.id == desktop->parent) parent = p.name;
  EXPECT_EQ(0, lstrcmpiA(parent.c_str(), "desktop_keeper.exe"))
      << "the desktop process was started by " << parent << ", expected desktop_keeper.exe";
}

}  // namespace
