// Keeps the windows of the programs under test away from the (absent) window
// manager of the test display, for as long as the owner lives.
#pragma once

#include <string>
#include <vector>

namespace uidriver {

// Wine hands a program's top-level windows to the X window manager and, when
// one is hidden or destroyed, waits up to two seconds for the manager to
// confirm. Xvfb has no window manager, so every closed message box would cost
// the program two seconds. Wine's per-program setting "Managed"="N" (key
// HKCU\Software\Wine\AppDefaults\<exe>\X11 Driver) turns that off; it is
// set here for the named programs where it is not set already, and what was
// added is removed again when the owner goes. Programs started afterwards
// read it; the programs themselves are not changed.
class UnmanagedWindows {
 public:
  explicit UnmanagedWindows(const std::vector<std::wstring>& exeNames);
  ~UnmanagedWindows();
  UnmanagedWindows(const UnmanagedWindows&) = delete;
  UnmanagedWindows& operator=(const UnmanagedWindows&) = delete;

 private:
  std::vector<std::wstring> addedKeys_;    // AppDefaults\<exe> keys made here
  std::vector<std::wstring> addedValues_;  // X11 Driver keys whose value was added here
};

}  // namespace uidriver
