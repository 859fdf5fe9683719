// Keeps Wine's desktop process up for a whole test run: wine_start starts this
// program and waits for its ready file; wine_stop ends it with the session.
#include <windows.h>

int main(int argc, char** argv) {
  // Wine's desktop process takes stderr from the program that starts it and
  // lives while any program is on the desktop, so one started by a test held
  // CTest's pipe of that test open; started from here it holds a null stderr.
  GetDesktopWindow();
  if (argc > 1) {
    HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  Sleep(INFINITE);
  return 0;
}
