// Message boxes of another process: text, caption, buttons, icon, answer.
#include "MessageBoxes.h"

#include <cstdint>

#include "ScreenImage.h"
#include "WindowQuery.h"

namespace uidriver {

const char* IconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Unknown: break;
  }
  return "unknown";
}

HWND FindMessageBox(DWORD pid) {
  for (HWND w : TopLevelWindows(pid))
    if (IsWindowVisible(w) && ClassOf(w) == "#32770") return w;
  return nullptr;
}

namespace {

bool IsIconStatic(const Control& c) {
  return _stricmp(c.className.c_str(), "Static") == 0 && (c.style & SS_TYPEMASK) == SS_ICON;
}

// A system icon as this process draws it: the colour of each pixel that the
// icon covers fully, and which pixels those are.
struct IconMask {
  int size = 0;
  std::vector<uint32_t> color;
  std::vector<bool> opaque;
};

Image DrawOn(HICON icon, int size, COLORREF background) {
  RECT r{0, 0, size, size};
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(mem, &r, brush);
  DeleteObject(brush);
  DrawIconEx(mem, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  Image img;
  img.width = img.height = size;
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  img.pixels.assign(p, p + size * size);
  for (uint32_t& px : img.pixels) px &= 0x00FFFFFF;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return img;
}

IconMask MaskOf(LPCWSTR id, int size) {
  IconMask m;
  HICON icon = LoadIconW(nullptr, id);  // shared system icon: not destroyed
  if (!icon) return m;
  Image onBlack = DrawOn(icon, size, RGB(0, 0, 0));
  Image onWhite = DrawOn(icon, size, RGB(255, 255, 255));
  m.size = size;
  m.color = onBlack.pixels;
  m.opaque.resize(onBlack.pixels.size());
  for (size_t i = 0; i < m.opaque.size(); ++i) m.opaque[i] = onBlack.pixels[i] == onWhite.pixels[i];
  return m;
}

// Whether the mask's opaque pixels appear in the image at (dx, dy).
bool MatchesAt(const Image& img, const IconMask& m, int dx, int dy) {
  int opaque = 0;
  for (int y = 0; y < m.size; ++y)
    for (int x = 0; x < m.size; ++x) {
      size_t i = static_cast<size_t>(y) * m.size + x;
      if (!m.opaque[i]) continue;
      ++opaque;
      if (img.At(dx + x, dy + y) != m.color[i]) return false;
    }
  return opaque > 0;
}

bool Matches(const Image& img, const IconMask& m) {
  if (m.size == 0) return false;
  for (int dy = 0; dy + m.size <= img.height; ++dy)
    for (int dx = 0; dx + m.size <= img.width; ++dx)
      if (MatchesAt(img, m, dx, dy)) return true;
  return false;
}

}  // namespace

BoxIcon IdentifyIcon(HWND box, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  HWND iconCtl = nullptr;
  for (const Control& c : Children(box))
    if (IsIconStatic(c) && c.visible) iconCtl = c.hwnd;
  if (!iconCtl) return BoxIcon::None;
  // The handle means nothing here, but whether there is one does.
  DWORD_PTR handle = 0;
  if (SendMessageTimeoutW(iconCtl, STM_GETICON, 0, 0, SMTO_NORMAL, timeoutMs, &handle) && handle == 0)
    return BoxIcon::None;

  const int size = GetSystemMetrics(SM_CXICON);
  struct Candidate {
    BoxIcon icon;
    IconMask mask;
  };
  const Candidate candidates[] = {
      {BoxIcon::Error, MaskOf(MAKEINTRESOURCEW(32513) /* IDI_ERROR */, size)},
      {BoxIcon::Warning, MaskOf(MAKEINTRESOURCEW(32515) /* IDI_WARNING */, size)},
      {BoxIcon::Information, MaskOf(MAKEINTRESOURCEW(32516) /* IDI_INFORMATION */, size)},
  };
  BoxIcon found = BoxIcon::Unknown;
  WaitUntil(
      [&] {
        SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RECT r;
        GetWindowRect(iconCtl, &r);
        Image img = CaptureScreen(r);
        for (const Candidate& c : candidates)
          if (Matches(img, c.mask)) {
            found = c.icon;
            return true;
          }
        return false;
      },
      TimeLeft(start, timeoutMs));
  return found;
}

bool WaitMessageBox(DWORD pid, DWORD timeoutMs, MessageBoxInfo* out) {
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  if (!WaitUntil([&] { return (box = FindMessageBox(pid)) != nullptr; }, timeoutMs)) return false;
  // A dialog box becomes visible only after its controls have their texts.
  MessageBoxInfo info;
  info.hwnd = box;
  info.owner = GetWindow(box, GW_OWNER);
  info.caption = TextOf(box);
  for (const Control& c : Children(box)) {
    if (_stricmp(c.className.c_str(), "Button") == 0) {
      info.buttons.push_back(c.text);
    } else if (_stricmp(c.className.c_str(), "Static") == 0 && !IsIconStatic(c) &&
               !c.text.empty() && info.text.empty()) {
      info.text = c.text;
    }
  }
  // The other process paints the box when it gets to it.
  info.icon = IdentifyIcon(box, TimeLeft(start, timeoutMs));
  *out = info;
  return true;
}

bool AnswerMessageBox(HWND box, int id, DWORD timeoutMs) {
  HWND button = GetDlgItem(box, id);
  if (!button) return false;
  // A command from the button, as its click would send: the box's own
  // dialog procedure ends the box with that id.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, timeoutMs);
}

}  // namespace uidriver
