// Program entry of the firmware upgrader: builds the main window and runs
// the message loop; an escaped exception is shown, never fatal.
#include <windows.h>

#include "MainForm.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    Application->Initialize();
    Application->CreateForm(MajorForm);
    Application->Run();
  } catch (...) {
    Application->HandleException();
  }
  return 0;
}
