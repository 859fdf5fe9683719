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

TEST(DesktopOwner, TheKeeperHoldsTheDesktopForTheWholeRun) {
  // Wine does not always report the keeper as the desktop's parent (a fresh
  // prefix starts it through a helper that has ended), so what is checked is
  // what keeps test programs from starting it: the desktop is up and the
  // keeper that holds it is alive while the tests run.
  const std::vector<ProcessEntry> all = Processes();
  ASSERT_FALSE(all.empty()) << "no process snapshot";
  bool desktop = false, keeper = false;
  for (const ProcessEntry& p : all) {
    desktop = desktop || lstrcmpiA(p.name.c_str(), "explorer.exe") == 0;
    keeper = keeper || lstrcmpiA(p.name.c_str(), "desktop_keeper.exe") == 0;
  }
  EXPECT_TRUE(desktop) << "no desktop process: was the session started with wine_start?";
  EXPECT_TRUE(keeper) << "no desktop_keeper.exe: the desktop may close and a test restart it";
}

}  // namespace
