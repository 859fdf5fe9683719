// The one bound of every wait of the tests for a state that must come: a
// window, a message box or a reply of another process, a phase's end, a
// thread's or a program's start and end. It only keeps a broken program from
// hanging a test; no check counts on it being short. Waits that check that
// something does NOT happen keep their own short times.
#pragma once

#include <windows.h>

// KAVI_WAIT_BOUND_S is set in tests/CMakeLists.txt, which says why it is what
// it is and sizes the tests' time limits from it.
constexpr DWORD kWaitMs = DWORD(KAVI_WAIT_BOUND_S) * 1000;
