// Fonts and text measurement of the class library.
#include "Graphics.h"

TFont::~TFont() {
  if (FHandle) DeleteObject(FHandle);
}

void TFont::SetName(const std::string& name) {
  FName = name;
  Changed();
}

void TFont::SetHeight(int height) {
  FHeight = height;
  Changed();
}

// MulDiv rounds: a height of -11 gives -MulDiv(-11, 72, 96) = -(-8) = 8 points.
int TFont::Size() const { return -MulDiv(FHeight, 72, PixelsPerInch); }

// 8 points gives -MulDiv(8, 96, 72) = -11 pixels, the reverse of Size.
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, PixelsPerInch, 72)); }

void TFont::SetCharset(BYTE charset) {
  FCharset = charset;
  Changed();
}

// Made lazily after each change; lstrcpynA cuts a longer name to LF_FACESIZE - 1 characters plus
// the terminator.
HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTA lf = {};
    lf.lfHeight = FHeight;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = FCharset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynA(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
    FHandle = CreateFontIndirectA(&lf);
  }
  return FHandle;
}

void TFont::Changed() {
  // The old font stays alive until the controls have the new one.
  HFONT old = FHandle;
  FHandle = nullptr;
  if (OnChange) OnChange();
  if (old) DeleteObject(old);
}

int TCanvas::TextWidth(const std::string& text) {
  HDC dc = GetDC(FWindow);
  // Without a device context the width is 0; otherwise the previous font is selected back before
  // the context is released.
  if (!dc) return 0;
  HGDIOBJ previous = SelectObject(dc, FFont.Handle());
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(FWindow, dc);
  return size.cx;
}
