// Finding, reading and answering the message boxes of another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uidriver {

enum class BoxIcon { None, Error, Warning, Information, Unknown };
const char* IconName(BoxIcon icon);

struct MessageBoxInfo {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  std::string caption;               // UTF-8
  std::string text;                  // UTF-8
  BoxIcon icon = BoxIcon::Unknown;
  std::vector<std::string> buttons;  // captions in creation order
};

// The visible dialog box ("#32770") of the process, or nullptr.
HWND FindMessageBox(DWORD pid);

// Waits up to timeoutMs for a message box of the process and reads it. The
// icon is told by its picture on the screen (see IdentifyIcon), which gets
// what is left of timeoutMs to be painted. False when no box appears in time.
bool WaitMessageBox(DWORD pid, DWORD timeoutMs, MessageBoxInfo* out);

// Which of the system's error, warning and information icons the box shows.
// An icon handle belongs to the process that loaded it, so the icon control
// is read back from the screen and compared, pixel by pixel, with this
// process's own copies of the three system icons; only the pixels that each
// copy draws opaquely count, so the background does not matter. Polls until
// one matches (the box may not be painted yet) or timeoutMs has passed,
// the question whether the control holds an icon at all included.
BoxIcon IdentifyIcon(HWND box, DWORD timeoutMs);

// Presses the box's button with the command id (IDOK, ...) and waits up to
// timeoutMs for the box to go away. False when it has no such button or stays.
bool AnswerMessageBox(HWND box, int id, DWORD timeoutMs);

}  // namespace uidriver
