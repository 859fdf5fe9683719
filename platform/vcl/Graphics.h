// Fonts and text measurement of the class library.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// A logical font. Height is in pixels (negative: character height), Size in
// points at the screen's 96 pixels per inch.
class TFont {
 public:
  TFont() = default;
  ~TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  std::string Name() const { return FName; }
  void SetName(const std::string& name);
  int Height() const { return FHeight; }
  void SetHeight(int height);
  int Size() const;
  void SetSize(int points);
  BYTE Charset() const { return FCharset; }
  void SetCharset(BYTE charset);
  COLORREF Color() const { return FColor; }
  void SetColor(COLORREF color) { FColor = color; }

  // The font object; made on first use after a change, owned by this TFont.
  HFONT Handle();
  // Called after each change (the form hands the new font to its controls).
  std::function<void()> OnChange;

  static const int PixelsPerInch = 96;

 private:
  void Changed();

  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  BYTE FCharset = DEFAULT_CHARSET;
  COLORREF FColor = 0;
  HFONT FHandle = nullptr;
};

// Measures text as a window draws it in a given font.
class TCanvas {
 public:
  TCanvas(HWND window, TFont& font) : FWindow(window), FFont(font) {}
  // Width in pixels of the text in one line.
  int TextWidth(const std::string& text);

 private:
  HWND FWindow;
  TFont& FFont;
};
