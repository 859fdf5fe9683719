// A control of the class library: a real child window of a standard window class.
#include "Controls.h"

TControl::TControl(TComponent* owner, HWND parent, TFont& font, const char* windowClass,
                   DWORD style)
    : TComponent(owner), FFont(font) {
  // The window starts at 0,0 with no size, and the form resource's Left, Top, Width and Height
  // place it later. Because of WS_VISIBLE, it shows whenever its parent does.
  FHandle = CreateWindowExA(0, windowClass, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
  // The font is sent before the first paint. Only a reference to it is kept, so the TFont must
  // outlive the control.
  FontChanged();
}

TControl::~TControl() {
  if (FHandle) DestroyWindow(FHandle);
}

// The bounds are kept so that SetProperty can change one edge and keep the other three, since the
// form resource gives them one line at a time.
void TControl::SetBounds(int left, int top, int width, int height) {
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the style bit itself, so a hidden parent does not change the answer.
bool TControl::Visible() const { return (GetWindowLongA(FHandle, GWL_STYLE) & WS_VISIBLE) != 0; }

// SW_SHOWNA shows the control without activating it, so the active window keeps the focus.
void TControl::SetVisible(bool visible) { ShowWindow(FHandle, visible ? SW_SHOWNA : SW_HIDE); }

bool TControl::Enabled() const { return IsWindowEnabled(FHandle) != FALSE; }

void TControl::SetEnabled(bool enabled) { EnableWindow(FHandle, enabled); }

void TControl::SetCaption(const std::string& caption) {
  FCaption = caption;
  SetWindowTextA(FHandle, caption.c_str());
}

void TControl::Repaint() {
  // Erasing the background and then calling UpdateWindow paints now, rather than on a later pass
  // of the message loop.
  InvalidateRect(FHandle, nullptr, TRUE);
  UpdateWindow(FHandle);
}

void TControl::Update() { UpdateWindow(FHandle); }

void TControl::FontChanged() {
  SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Handle()), TRUE);
}

void TControl::ChangeStyle(DWORD add, DWORD remove) {
  LONG style = GetWindowLongA(FHandle, GWL_STYLE);
  // The remove bits are cleared before the add bits are set. For example, ChangeStyle(0,
  // PBS_SMOOTH) drops only that bit. The invalidation then redraws the control in its new style.
  SetWindowLongA(FHandle, GWL_STYLE, (style & ~static_cast<LONG>(remove)) | static_cast<LONG>(add));
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TControl::SetProperty(const std::string& name, const TFormValue& value) {
  if (name == "Left") {
    SetBounds(value.AsNumber(name), FTop, FWidth, FHeight);
  } else if (name == "Top") {
    SetBounds(FLeft, value.AsNumber(name), FWidth, FHeight);
  } else if (name == "Width") {
    SetBounds(FLeft, FTop, value.AsNumber(name), FHeight);
  } else if (name == "Height") {
    SetBounds(FLeft, FTop, FWidth, value.AsNumber(name));
  } else if (name == "Caption") {
    SetCaption(value.AsText(name));
  } else if (name == "Visible") {
    SetVisible(value.AsBool(name));
  } else if (name == "Enabled") {
    SetEnabled(value.AsBool(name));
  } else if (name == "TabOrder") {
    // The order is only stored; the window order is not changed.
    SetTabOrder(value.AsNumber(name));
  } else {
    TComponent::SetProperty(name, value);
  }
}
