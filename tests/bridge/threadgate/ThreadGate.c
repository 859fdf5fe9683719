/*
 * A test-only DLL that holds a thread in its end: once armed, the next thread
 * to end waits in this DLL's DLL_THREAD_DETACH until the test lets it go.
 * Loaded at run time, after the C++ runtime's DLLs, its detach comes before
 * theirs (detach goes in the reverse order of loading), so the held thread
 * has ended its function but the thread library has not yet cleaned up after
 * it. The loader lock is held meanwhile: no other thread starts running
 * before the held one has ended.
 */
#include <windows.h>

static volatile LONG armed;
static HANDLE heldEvent, releaseEvent;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    heldEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    releaseEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    return heldEvent && releaseEvent;
  }
  if (reason == DLL_THREAD_DETACH && InterlockedCompareExchange(&armed, 0, 1) == 1) {
    SetEvent(heldEvent);
    /* Bounded like every wait of the tests: a test that failed before it let
       the thread go does not hold it for ever. */
    WaitForSingleObject(releaseEvent, (DWORD)KAVI_WAIT_BOUND_S * 1000);
  }
  return TRUE;
}

/* The next thread to end is held in its end. */
__declspec(dllexport) void ThreadGateArm(void) {
  ResetEvent(heldEvent);
  ResetEvent(releaseEvent);
  InterlockedExchange(&armed, 1);
}

/* Whether a thread is held, waiting up to ms for one. */
__declspec(dllexport) BOOL ThreadGateWaitHeld(DWORD ms) {
  return WaitForSingleObject(heldEvent, ms) == WAIT_OBJECT_0;
}

/* Lets the held thread end, and no other be held. */
__declspec(dllexport) void ThreadGateRelease(void) {
  InterlockedExchange(&armed, 0);
  SetEvent(releaseEvent);
}
