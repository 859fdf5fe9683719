// Pictures of what the display shows: a window's area read back from the
// screen, and a PNG file of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace uidriver {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row by row from the top, 0x00RRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The screen's pixels in the rectangle (screen coordinates); an empty image
// when the screen cannot be read.
Image CaptureScreen(const RECT& r);

// Brings the window above the others without activating it, then the
// windows in `above` (a message box over it, say) in their order, and reads
// the window's area, grown to hold those windows, from the screen. The
// windows of another process cannot be drawn into this process's device
// contexts, so the screen is the only common ground. The frame and title bar
// show only where someone draws them: Wine does for windows it does not hand
// to a window manager (see UnmanagedWindows.h).
// With settle, waits (bounded, about 1 s) until two reads agree; without,
// takes the first read, for a window that keeps changing.
Image CaptureWindow(HWND hwnd, const std::vector<HWND>& above = {}, bool settle = true);

// Writes the image as a 24-bit PNG. False when the file cannot be written.
bool WritePng(const std::wstring& path, const Image& img);

}  // namespace uidriver
