// Start-up benchmark (prints, does not judge the time): from process start to
// the main window shown, for the shipped upgrader and for the smallest window
// program built the same way, as a ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppProcess.h"
#include "TestWorld.h"
#include "UnmanagedWindows.h"
#include "UpgraderWindow.h"
#include "WindowQuery.h"

using namespace uidriver;

namespace {

constexpr int kRuns = 5;

double NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * double(t.QuadPart) / double(freq.QuadPart);
}

// Milliseconds from CreateProcess to the first top-level window on screen of
// the process (polled every millisecond); negative when none appears.
double TimeToWindow(const std::wstring& exe, const EnvChanges& env) {
  AppProcess app;
  const double start = NowMs();
  if (!app.Start(exe, env)) return -1;
  while (NowMs() - start < kWaitMs && app.Running()) {
    for (HWND w : TopLevelWindows(app.Id()))
      if (OnScreen(w)) return NowMs() - start;
    Sleep(1);
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

TEST(StartupBench, UpgraderBesideMinimalWindow) {
  const std::string missing = e2e::MissingDeliverable();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not built in this tree yet";
  e2e::SettingsFile settings;  // no remembered file: no message at start-up
  settings.Remove();
  UnmanagedWindows unmanaged({L"KAVIUpgraderMarovia.exe", L"minimal_window.exe"});
  const std::wstring upgrader = OwnFolder() + L"KAVIUpgraderMarovia.exe";
  const std::wstring minimal = OwnFolder() + L"minimal_window.exe";
  std::vector<double> a, b;
  // Alternate the two, so that a warm-up or a busy moment hits both alike.
  for (int i = 0; i < kRuns; ++i) {
    double t = TimeToWindow(upgrader, {});
    ASSERT_GE(t, 0) << "the upgrader's window did not appear";
    a.push_back(t);
    t = TimeToWindow(minimal, {});
    ASSERT_GE(t, 0) << "the minimal window did not appear";
    b.push_back(t);
  }
  const double ma = Median(a), mb = Median(b);
  std::printf("start-up to window shown, median of %d runs: upgrader %.0f ms, minimal window %.0f ms,"
              " ratio %.2f (goal: at most 1.2)\n",
              kRuns, ma, mb, ma / mb);
  RecordProperty("upgrader_ms", std::to_string(ma));
  RecordProperty("minimal_ms", std::to_string(mb));
}
