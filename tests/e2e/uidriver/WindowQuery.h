// Finding another process's windows and reading or pressing their controls
// with the ordinary window functions; every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Every wait of the driver for a state that must come, a program's start and
// end and another process's reply to a message included, is bounded by
// kWaitMs: under an emulator on a busy machine Wine may take many seconds for
// any of them.
#include "WaitBound.h"

namespace uidriver {

// Polls cond every 10 ms until it holds or timeoutMs has passed; the result
// is cond's last value.
bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs);

// What is left of timeoutMs since the tick count since (0 once it is used up).
DWORD TimeLeft(DWORD since, DWORD timeoutMs);

// What another process's control shows, read at one moment.
struct Control {
  HWND hwnd = nullptr;
  std::string className;  // as registered: "Button", "Static", "msctls_progress32", ...
  std::string text;       // caption in UTF-8
  bool enabled = false;
  bool visible = false;   // the control's own visible flag (not its parent's)
  LONG style = 0;
  int id = 0;
  RECT rect{};            // in the parent's client coordinates
};

Control Describe(HWND hwnd);
std::string ClassOf(HWND hwnd);
// The window's caption in UTF-8, read without sending it a message.
std::string TextOf(HWND hwnd);

// Top-level windows of the process, visible or not, in z-order.
std::vector<HWND> TopLevelWindows(DWORD pid);

// Whether a user can see the window: visible, with an area. A class
// library's application window is visible but has no area.
bool OnScreen(HWND hwnd);

// Waits for a top-level window of the process that is on screen and is not a
// dialog box (class "#32770"); nullptr after timeoutMs.
HWND WaitMainWindow(DWORD pid, DWORD timeoutMs);

// The process's top-level windows that get a taskbar button by the Windows
// rules: visible, and either unowned without WS_EX_TOOLWINDOW, or with
// WS_EX_APPWINDOW.
std::vector<HWND> TaskbarWindows(DWORD pid);

// The direct children of parent in creation order, each described.
std::vector<Control> Children(HWND parent);

// The children of one class, in creation order.
std::vector<Control> ChildrenOfClass(HWND parent, const char* className);

// The first window below parent, at any depth, with the control id; nullptr
// when there is none.
HWND FindDescendant(HWND parent, int id);

// Sets a control's text (WM_SETTEXT, which the system carries across
// processes); false when the control does not take it within kWaitMs.
bool SetText(HWND hwnd, const std::string& utf8);

// Presses a button as a mouse click would: the button itself turns the
// click into its notification. Posted, so a modal box that the click opens
// does not block the caller. False when the button is disabled or hidden,
// which a user could not click either.
bool Click(HWND button);

// Asks the window to close, as its close box does (posted).
void RequestClose(HWND window);

// PBM_GETPOS of a progress bar; -1 when it does not answer within kWaitMs.
int ProgressPosition(HWND bar);

}  // namespace uidriver
