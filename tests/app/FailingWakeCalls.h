// Stand-ins for the progress hand-over's wake-up calls, each failing as it
// would under a full message queue or a shortage of timers or windows. Tests
// put them in place with ProgressHandover::SetWakeCalls.
#pragma once

#include <windows.h>

namespace failing_wake_calls {

inline BOOL WINAPI DropPost(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
inline UINT_PTR WINAPI NoTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 0; }
inline HWND WINAPI NoWindow(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                            HINSTANCE, LPVOID) {
  return nullptr;
}

}  // namespace failing_wake_calls
