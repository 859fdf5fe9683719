// Run by hcd-driver-test.sh once the driver is installed for the scenario in
// KAVI_SCENARIO: starts the shipped program, reads the texts of its window's
// controls after the start-up refresh, and compares them with the scenario's
// [Expect] Device, ConfigInfo and BdAddr; then closes the program.
// Usage: hcd_window_probe.exe <program>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Scenario.h"
#include "WaitBound.h"

namespace {

// The refresh button's caption: a refresh that found a device ends by
// disabling it (it is enabled only while no device is present).
const char kRefreshButton[] = "Refresh USB connection";

struct Search {
  DWORD pid;
  std::vector<std::string> texts;
  std::vector<HWND> tops;
  bool refreshDisabled = false;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  Search* s = reinterpret_cast<Search*>(param);
  char text[512] = "";
  // Wine answers this from its server, not through the program's GUI thread,
  // so a refresh may be half done: the button's state tells when it ended.
  GetWindowTextA(child, text, sizeof text);
  s->texts.push_back(text);
  if (std::string(text) == kRefreshButton && !IsWindowEnabled(child)) s->refreshDisabled = true;
  return TRUE;
}

BOOL CALLBACK CollectTop(HWND top, LPARAM param) {
  Search* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(top, &pid);
  if (pid == s->pid && IsWindowVisible(top)) {
    s->tops.push_back(top);
    EnumChildWindows(top, CollectChild, param);
  }
  return TRUE;
}

Search Look(DWORD pid) {
  Search s{pid, {}, {}, false};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&s));
  return s;
}

bool Has(const Search& s, const std::string& text) {
  for (const std::string& t : s.texts)
    if (t == text) return true;
  return false;
}

// A control whose text contains part, or "" when there is none.
std::string Containing(const Search& s, const std::string& part) {
  for (const std::string& t : s.texts)
    if (t.find(part) != std::string::npos) return t;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hcd_window_probe <program>\n");
    return 2;
  }
  // Unbuffered: a probe ended by the script's time limit still leaves what it printed.
  setvbuf(stdout, nullptr, _IONBF, 0);
  // First words at once: a start that printed nothing for long is taken for one that hung.
  std::printf("hcd_window_probe: checking the window of %s\n", argv[1]);
  const std::string device = scenario::ReadString("Expect", "Device", "VOLMARIX RX");
  const std::string config = scenario::ReadString("Expect", "ConfigInfo", "");
  const std::string address = scenario::ReadString("Expect", "BdAddr", "");

  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string command = std::string("\"") + argv[1] + "\"";
  auto launch = [&] {
    return CreateProcessA(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
  };
  bool started = launch();
  // Under load Wine now and then loses a new process before any of its code
  // runs (ERROR_INTERNAL_ERROR): no fault of the program, so once more.
  if (!started && GetLastError() == ERROR_INTERNAL_ERROR) {
    std::printf("note: starting %s failed with error 1359 (the process ended while Wine was starting "
                "it); starting it once more\n", argv[1]);
    started = launch();
  }
  if (!started) {
    std::printf("FAIL: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  // The program's start and its refresh, then its end once asked to close:
  // each gets the bound of the tests' waits for a state that must come.
  Search s;
  const DWORD start = GetTickCount();
  for (;;) {
    s = Look(pi.dwProcessId);
    if ((Has(s, device) && s.refreshDisabled) || GetTickCount() - start > kWaitMs) break;
    Sleep(100);
  }
  int failures = 0;
  auto check = [&failures](bool ok, const char* what, const std::string& got, const std::string& expected) {
    if (ok) return;
    ++failures;
    std::printf("FAIL: %s: got \"%s\", expected \"%s\"\n", what, got.c_str(), expected.c_str());
  };
  check(s.refreshDisabled, "refresh button disabled after the refresh", "", "");
  check(Has(s, device), "device label", Containing(s, device), device);
  if (config.empty())
    check(Containing(s, "psr file").empty(), "no file-name line", Containing(s, "psr file"), "");
  else
    check(Has(s, config), "file-name line", Containing(s, "psr file"), config);
  if (address.empty())
    check(Containing(s, "device address").empty(), "no address line", Containing(s, "device address"), "");
  else
    check(Has(s, address), "address line", Containing(s, "device address"), address);

  for (HWND top : s.tops) PostMessageA(top, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, kWaitMs) != WAIT_OBJECT_0) {
    std::printf("FAIL: the program did not close\n");
    TerminateProcess(pi.hProcess, 1);
    ++failures;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::printf("%s: window of %s\n", failures ? "FAILED" : "ok", argv[1]);
  return failures ? 1 : 0;
}
