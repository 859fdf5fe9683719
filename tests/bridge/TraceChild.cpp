// Child of the trace test: loads FlashRelay.dll at run time, sets a trace
// level, starts and ends a thread, and frees the library again.
#include <windows.h>

#include <stdint.h>

#include "WaitBound.h"

static DWORD WINAPI Idle(LPVOID) { return 0; }

int main() {
  HMODULE relay = LoadLibraryA("FlashRelay.dll");
  if (!relay) return 1;
  typedef void (*SetTraceLevel)(int32_t);
  SetTraceLevel setLevel = reinterpret_cast<SetTraceLevel>(
      reinterpret_cast<void*>(GetProcAddress(relay, "DFUEngine_SetTraceLevel")));
  if (setLevel) setLevel(7);
  HANDLE thread = CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr);
  if (thread) {
    WaitForSingleObject(thread, kWaitMs);
    CloseHandle(thread);
  }
  return FreeLibrary(relay) ? 0 : 2;
}
