// A small window program that the UI driver's self-test drives: buttons that
// open message boxes, labels, a progress bar, and a close that can be refused.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

// Button ids start at 101 and run on by one; labels and the bar use id 0, so WM_COMMAND only
// dispatches on these.
enum : int { kErrorBox = 101, kWarningBox, kInfoBox, kPlainBox, kNeverClickable, kBusy };

HWND gClicks, gCodePage, gNative, gBar;
int gClickCount = 0;
// Toggled by the Busy button; while true, WM_CLOSE refuses to close.
bool gBusy = false;

void CountClick() {
  char text[64];
  // Incremented before formatting, so the first click shows "clicks: 1".
  std::snprintf(text, sizeof text, "clicks: %d", ++gClickCount);
  SetWindowTextA(gClicks, text);
}

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
           int id) {
  // WS_VISIBLE is always added; the id travels in the HMENU slot, as Win32 takes it for child
  // windows.
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void Build(HWND hwnd) {
  Child(hwnd, "BUTTON", "Error box", BS_PUSHBUTTON, 8, 8, 120, 28, kErrorBox);
  Child(hwnd, "BUTTON", "Warning box", BS_PUSHBUTTON, 136, 8, 120, 28, kWarningBox);
  Child(hwnd, "BUTTON", "Info box", BS_PUSHBUTTON, 264, 8, 120, 28, kInfoBox);
  Child(hwnd, "BUTTON", "Plain box", BS_PUSHBUTTON, 392, 8, 120, 28, kPlainBox);
  HWND never = Child(hwnd, "BUTTON", "Never", BS_PUSHBUTTON, 8, 44, 120, 28, kNeverClickable);
  // Disabled at once, so it gives a driver a button whose click must be refused.
  EnableWindow(never, FALSE);
  Child(hwnd, "BUTTON", "Busy", BS_PUSHBUTTON, 136, 44, 120, 28, kBusy);
  gClicks = Child(hwnd, "STATIC", "clicks: 0", 0, 8, 80, 200, 18, 0);
  char cp[32];
  // Shows the active ANSI code page, by which the 8-bit label text below is encoded.
  std::snprintf(cp, sizeof cp, "code page %u", GetACP());
  gCodePage = Child(hwnd, "STATIC", cp, 0, 8, 100, 200, 18, 0);
  // The Japanese word for "exit", shown as 8-bit text in the ANSI code page.
  char native[32] = "";
  // With -1 the terminating null is converted too; the buffer starts empty.
  WideCharToMultiByte(CP_ACP, 0, L"\u7D42\u4E86", -1, native, sizeof native, nullptr, nullptr);
  gNative = Child(hwnd, "STATIC", native, 0, 8, 120, 200, 18, 0);
  Child(hwnd, "STATIC", "hidden label", 0, 8, 140, 200, 18, 0);
  // Clearing WS_VISIBLE on a sibling leaves one control that exists but is not shown.
  ShowWindow(GetWindow(gNative, GW_HWNDNEXT), SW_HIDE);
  gBar = Child(hwnd, "msctls_progress32", "", PBS_SMOOTH, 8, 164, 300, 17, 0);
  SendMessageA(gBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  // Range 0 to 100 at position 42, a fixed value for a driver to read back.
  SendMessageA(gBar, PBM_SETPOS, 42, 0);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      Build(hwnd);
      return 0;
    case WM_COMMAND:
      // Only button clicks are handled; other notifications fall through to DefWindowProcA.
      if (HIWORD(wp) != BN_CLICKED) break;
      // Every click is counted before its action, the Busy and Never ids included.
      CountClick();
      switch (LOWORD(wp)) {
        case kErrorBox: MessageBoxA(hwnd, "Something failed.", "ERROR", MB_ICONERROR); break;
        case kWarningBox: MessageBoxA(hwnd, "Look out,\n\ntwice.", "NOTE", MB_ICONWARNING); break;
        case kInfoBox: MessageBoxA(hwnd, "All done.", "NOTE", MB_ICONINFORMATION); break;
        case kPlainBox: MessageBoxA(hwnd, "Plain words.", "PLAIN", MB_OK); break;
        case kBusy: gBusy = !gBusy; break;
      }
      return 0;
    case WM_CLOSE:
      // Returning without DestroyWindow keeps the window open and shows a warning box instead.
      if (gBusy) {
        MessageBoxA(hwnd, "Busy, not now.", "NOTE", MB_ICONWARNING);
        return 0;
      }
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // The quit code 7 comes back as WinMain's result through m.wParam, giving the process an
      // exit code a driver can check.
      PostQuitMessage(7);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  // The progress bar class must be registered before WM_CREATE builds the bar.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "KaviStandinWindow";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "UI driver stand-in",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                              540, 230, nullptr, nullptr, inst, nullptr);
  ShowWindow(hwnd, show);
  MSG m;
  // The loop ends on WM_QUIT, when GetMessageA returns 0, or on its -1 error result.
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return static_cast<int>(m.wParam);
}
