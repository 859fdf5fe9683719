// Reading and pressing another process's controls.
#include "WindowQuery.h"

#include <commctrl.h>

#include "AppProcess.h"

namespace uidriver {

bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (cond()) return true;
    if (GetTickCount() - start >= timeoutMs) return cond();
    Sleep(10);
  }
}

DWORD TimeLeft(DWORD since, DWORD timeoutMs) {
  const DWORD spent = GetTickCount() - since;
  return spent < timeoutMs ? timeoutMs - spent : 0;
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[256];
  int n = GetClassNameW(hwnd, name, 256);
  return Narrow(std::wstring(name, n > 0 ? n : 0));
}

std::string TextOf(HWND hwnd) {
  // For a window of another process GetWindowTextW reads the caption that
  // the system keeps, so a busy or modal program cannot block the reader.
  // The caption may change between asking its length and reading it, so the
  // buffer has room to spare and a read that fills it is taken again.
  std::wstring text;
  for (int tries = 0; tries < 5; ++tries) {
    const int room = GetWindowTextLengthW(hwnd) + 64;
    text.assign(static_cast<size_t>(room), L'\0');
    const int n = GetWindowTextW(hwnd, text.data(), room);
    text.resize(n > 0 ? n : 0);
    if (n < room - 1) break;
  }
  return Narrow(text);
}

Control Describe(HWND hwnd) {
  Control c;
  c.hwnd = hwnd;
  c.className = ClassOf(hwnd);
  c.text = TextOf(hwnd);
  c.enabled = IsWindowEnabled(hwnd) != FALSE;
  c.style = GetWindowLongW(hwnd, GWL_STYLE);
  c.visible = (c.style & WS_VISIBLE) != 0;
  c.id = GetDlgCtrlID(hwnd);
  GetWindowRect(hwnd, &c.rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&c.rect), 2);
  return c;
}

namespace {

struct ProcessWindows {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectProcessWindow(HWND hwnd, LPARAM lp) {
  auto* c = reinterpret_cast<ProcessWindows*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == c->pid) c->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD pid) {
  ProcessWindows ctx{pid, {}};
  EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

bool OnScreen(HWND hwnd) {
  RECT r;
  return IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) && r.right > r.left && r.bottom > r.top;
}

std::vector<HWND> TaskbarWindows(DWORD pid) {
  std::vector<HWND> out;
  for (HWND w : TopLevelWindows(pid)) {
    const LONG exStyle = GetWindowLongW(w, GWL_EXSTYLE);
    const bool unowned = GetWindow(w, GW_OWNER) == nullptr;
    if (IsWindowVisible(w) && ((unowned && !(exStyle & WS_EX_TOOLWINDOW)) || (exStyle & WS_EX_APPWINDOW)))
      out.push_back(w);
  }
  return out;
}

HWND WaitMainWindow(DWORD pid, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND w : TopLevelWindows(pid))
          if (OnScreen(w) && ClassOf(w) != "#32770") {
            found = w;
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

std::vector<Control> Children(HWND parent) {
  // Child windows are linked at the bottom of the z-order when created, so
  // walking from the first child down gives the order of creation.
  std::vector<Control> out;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    out.push_back(Describe(w));
  return out;
}

std::vector<Control> ChildrenOfClass(HWND parent, const char* className) {
  std::vector<Control> out;
  for (const Control& c : Children(parent))
    if (_stricmp(c.className.c_str(), className) == 0) out.push_back(c);
  return out;
}

namespace {

struct IdSearch {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControlId(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<IdSearch*>(lp);
  if (GetDlgCtrlID(hwnd) != s->id) return TRUE;
  s->found = hwnd;
  return FALSE;
}

}  // namespace

HWND FindDescendant(HWND parent, int id) {
  IdSearch s{id, nullptr};
  EnumChildWindows(parent, MatchControlId, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Replies are waited for with SMTO_NORMAL: Wine gives up at once on a program
// that has taken no message for five seconds (SMTO_ABORTIFHUNG), which a busy
// machine can make of a program that is only slow.
bool SetText(HWND hwnd, const std::string& utf8) {
  const std::wstring text = Widen(utf8);
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                             kWaitMs, &result) &&
         result;
}

bool Click(HWND button) {
  if (!IsWindowEnabled(button) || !IsWindowVisible(button)) return false;
  return PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
}

void RequestClose(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

int ProgressPosition(HWND bar) {
  DWORD_PTR pos = 0;
  if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kWaitMs, &pos)) return -1;
  return static_cast<int>(pos);
}

}  // namespace uidriver
