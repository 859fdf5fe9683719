// A control of the class library: a real child window of a standard window
// class, so that its caption and states can be read from outside the process.
#pragma once

#include <windows.h>

#include <string>

#include "Classes.h"
#include "Graphics.h"

class TControl : public TComponent {
 public:
  // Creates the child window of the given class on parent, drawn in font.
  TControl(TComponent* owner, HWND parent, TFont& font, const char* windowClass, DWORD style);
  ~TControl() override;

  HWND Handle() const { return FHandle; }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetBounds(int left, int top, int width, int height);

  // The control's own visibility, whether or not its parent is shown.
  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);

  // Position in the Tab key's order among the parent's controls.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order) { FTabOrder = order; }

  // Redraws the control at once.
  void Repaint();
  // Draws what is pending now.
  void Update();

  TFont& Font() { return FFont; }
  // Hands the control the current font of its parent.
  void FontChanged();

  void SetProperty(const std::string& name, const TFormValue& value) override;

 protected:
  void ChangeStyle(DWORD add, DWORD remove);

 private:
  HWND FHandle;
  TFont& FFont;
  std::string FCaption;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  int FTabOrder = -1;
};
