// Forms and the application object of the class library.
#include "Forms.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "FormReader.h"
#include "StdCtrls.h"

namespace {

// Name under which Initialize registers the application window's class and then creates that
// window.
const char kApplicationClass[] = "TApplication";
// The application window has no area, and lies beyond the screen so that no
// display driver draws even a pixel of it.
const int kApplicationWindowLeft = -32000;
const int kApplicationWindowTop = -32000;
// Posted to the application window when it has been activated.
const UINT kActivateMainForm = WM_APP + 1;

// The component classes that a form resource may name.
struct ComponentClass {
  const char* name;
  // Each factory gets the owner, the form's window as parent and the form's font; the TTimer and
  // TOpenDialog rows ignore the parent and the font.
  TComponent* (*create)(TComponent* owner, HWND parent, TFont& font);
};
// ReadFormResource searches this table by exact, case-sensitive class name; a class the resource
// names that is not listed here raises "Class ... not found".
const ComponentClass kComponentClasses[] = {
    {"TLabel", [](TComponent* o, HWND p, TFont& f) -> TComponent* { return new TLabel(o, p, f); }},
    {"TButton", [](TComponent* o, HWND p, TFont& f) -> TComponent* { return new TButton(o, p, f); }},
    {"TProgressBar",
     [](TComponent* o, HWND p, TFont& f) -> TComponent* { return new TProgressBar(o, p, f); }},
    {"TTimer", [](TComponent* o, HWND, TFont&) -> TComponent* { return new TTimer(o); }},
    {"TOpenDialog", [](TComponent* o, HWND, TFont&) -> TComponent* { return new TOpenDialog(o); }},
};

// Named constants that a form resource may use.
struct NamedNumber {
  const char* name;
  long value;
};
const NamedNumber kCharsets[] = {
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
};

// A plain number is used as it is; an identifier is matched against kCharsets, so "Font.Charset =
// SHIFTJIS_CHARSET" gives SHIFTJIS_CHARSET's value, and an unlisted name raises an exception.
long CharsetValue(const std::string& property, const TFormValue& value) {
  if (value.kind == TFormValue::Number) return value.number;
  for (const NamedNumber& c : kCharsets)
    if (value.AsIdentifier(property) == c.name) return c.value;
  throw Exception("Invalid property value of " + property);
}

// Accepts exactly one identifier; any other value raises an exception quoting the property and the
// value's text.
void RequireIdentifier(const std::string& property, const TFormValue& value, const char* only) {
  if (value.AsIdentifier(property) != only)
    throw Exception(property + " = " + value.text + " is not supported");
}

// Linear search by exact name; nullptr when absent, which ReadFormResource turns into a "method
// ... not found" exception.
const TPublishedMethod* FindMethod(const TFormClassInfo& info, const std::string& name) {
  for (std::size_t i = 0; i < info.MethodCount; ++i)
    if (name == info.Methods[i].Name) return &info.Methods[i];
  return nullptr;
}

// Only a property whose name starts with "On" and whose value is an identifier counts as an event:
// "OnClick = Button1Click" is bound to a method, while a quoted string under the same name goes to
// SetProperty.
bool IsEvent(const std::string& property, const TFormValue& value) {
  return property.compare(0, 2, "On") == 0 && value.kind == TFormValue::Identifier;
}

}  // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* owner) : TComponent(owner) {
  // Every change to the form's font is handed on to its controls; the destructor clears this
  // callback before the form's members go away.
  FFont.OnChange = [this] { FontChanged(); };
}

TForm::~TForm() {
  // Unregistered first, so the application no longer treats this form as its main form while its
  // components are destroyed.
  Application->FormDestroyed(this);
  DestroyComponents();
  FFont.OnChange = nullptr;
  if (FHandle) DestroyWindow(FHandle);
}

// The window class is named after the resource's class name and registered on first use; a later
// form with the same class name finds it through GetClassInfoExA and reuses it. The form itself
// reaches WindowProc through the creation parameter.
void TForm::CreateFormWindow(const std::string& className) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(instance, className.c_str(), &wc)) {
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className.c_str();
    if (!RegisterClassExA(&wc)) throw Exception("Cannot register the window class " + className);
  }
  // Owned by the application window, which carries the program's one taskbar
  // button: an owned window without WS_EX_APPWINDOW gets none of its own.
  FHandle = CreateWindowExA(FExStyle, className.c_str(), "", FStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, Application->Handle(), nullptr, instance,
                            this);
  if (!FHandle) throw Exception("Cannot create the window " + className);
  // The form has no icon of its own: its title bar shows the application's.
  if (Application->Icon())
    SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application->Icon()));
}

void TForm::ReadFormResource(const char* resourceName, const TFormClassInfo& info) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, resourceName, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!data) throw Exception(std::string("Resource ") + resourceName + " not found");
  // The resource carries no terminator, so its length comes from SizeofResource. The whole text is
  // parsed before any window exists, so a syntax error leaves no window behind.
  TFormObject root = ParseFormText(std::string(data, SizeofResource(module, found)));

  // The window is created before any property is applied, so setters such as Caption and
  // ClientWidth take effect at once, and the children have a parent window.
  CreateFormWindow(root.ClassName);
  Name = root.Name;
  // Properties are applied in stored order. An event is looked up among info's published methods
  // and bound with this form as the target, whichever object it belongs to; every other property
  // goes to the target's own SetProperty.
  auto apply = [&](TComponent* target, const TFormObject& object) {
    for (const auto& [property, value] : object.Properties) {
      if (IsEvent(property, value)) {
        const TPublishedMethod* method = FindMethod(info, value.text);
        if (!method) throw Exception("Error reading " + object.Name + "." + property +
                                     ": method " + value.text + " not found");
        target->SetEvent(property, this, *method);
      } else {
        target->SetProperty(property, value);
      }
    }
  };
  // The form's own properties come first, so its font is already set when the children are created
  // with a reference to it.
  apply(this, root);

  // One flag per published field; every field must be matched by some child, or reading fails.
  std::vector<bool> assigned(info.FieldCount, false);
  for (const TFormObject& child : root.Children) {
    const ComponentClass* cls = nullptr;
    for (const ComponentClass& c : kComponentClasses)
      if (child.ClassName == c.name) cls = &c;
    if (!cls) throw Exception("Class " + child.ClassName + " not found");
    // Owned by the form, so the destructor's DestroyComponents frees it.
    TComponent* component = cls->create(this, FHandle, FFont);
    component->Name = child.Name;
    apply(component, child);
    // A child that matches no field is kept, owned by the form. Assign returns false when the
    // field's class does not fit the component.
    for (std::size_t i = 0; i < info.FieldCount; ++i) {
      if (child.Name != info.Fields[i].Name) continue;
      if (!info.Fields[i].Assign(this, component))
        throw Exception("Field " + child.Name + " is not of class " + child.ClassName);
      assigned[i] = true;
    }
  }
  for (std::size_t i = 0; i < info.FieldCount; ++i)
    if (!assigned[i]) throw Exception(std::string("Component ") + info.Fields[i].Name + " not found");

  // The Tab key follows the window order: put the controls in TabOrder.
  std::vector<TControl*> ordered;
  // Only controls with a TabOrder of zero or more are reordered; stable_sort keeps creation order
  // among equal values.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->TabOrder() >= 0)
      ordered.push_back(c);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  // Each control is moved to the bottom in turn, so the last one moved ends lowest. For TabOrders
  // 2, 0, 1 the sorted list is 0, 1, 2, and the window order from the top becomes 0, 1, 2.
  for (TControl* c : ordered)
    SetWindowPos(c->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Last, because Left and Top are only stored by SetProperty, and this call places the window
  // with the final style and position.
  ApplyFrame();
}

// Returns early while no window exists; the stored values are applied once one does.
// AdjustWindowRectEx grows the client rectangle by the frame and title bar, so ClientWidth and
// ClientHeight give the inner size. SWP_FRAMECHANGED makes the new styles take effect.
void TForm::ApplyFrame() {
  if (!FHandle) return;
  SetWindowLongA(FHandle, GWL_STYLE, static_cast<LONG>(FStyle));
  SetWindowLongA(FHandle, GWL_EXSTYLE, static_cast<LONG>(FExStyle));
  RECT r = {0, 0, FClientWidth, FClientHeight};
  AdjustWindowRectEx(&r, FStyle, FALSE, FExStyle);
  SetWindowPos(FHandle, nullptr, FLeft, FTop, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TForm::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (FHandle) SetWindowTextA(FHandle, caption.c_str());
}

// False before the window is created.
bool TForm::Visible() const { return FHandle && IsWindowVisible(FHandle); }

// Centring uses the window's current outer size: with a 1024x768 screen and a 400x300 window, Left
// is 312 and Top is 234, and both are stored.
void TForm::Show() {
  if (FDesktopCenter) {
    RECT r;
    GetWindowRect(FHandle, &r);
    FLeft = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    FTop = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(FHandle, nullptr, FLeft, FTop, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The main form's taskbar button is the application window's: it comes
  // with the main form.
  if (Application->MainForm() == this) Application->ShowTaskbarButton();
  ShowWindow(FHandle, SW_SHOWNORMAL);
  UpdateWindow(FHandle);
  // The focus starts on the first enabled control in Tab order.
  if (HWND first = GetNextDlgTabItem(FHandle, nullptr, FALSE)) SetFocus(first);
}

// Every OnClose action other than caNone closes the form: the main form ends the application, and
// any other form is only hidden.
void TForm::Close() {
  bool canClose = true;
  OnCloseQuery(this, canClose);
  if (!canClose) return;
  TCloseAction action = caHide;
  OnClose(this, action);
  if (action == caNone) return;
  if (Application->MainForm() == this)
    Application->Terminate();
  else
    ShowWindow(FHandle, SW_HIDE);
}

void TForm::DoCreate() {
  // An exception from OnCreate is shown by Guard and does not propagate to CreateForm.
  Application->Guard([this] { OnCreate(this); });
}

void TForm::FontChanged() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->FontChanged();
}

// Linear search through the owned components; nullptr for a window that belongs to none of its
// controls.
TControl* TForm::ControlOf(HWND window) const {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->Handle() == window) return c;
  return nullptr;
}

void TForm::SetProperty(const std::string& name, const TFormValue& value) {
  // Left and Top are only stored; ApplyFrame or Show places the window. ClientWidth and
  // ClientHeight resize it immediately.
  if (name == "Left") {
    FLeft = value.AsNumber(name);
  } else if (name == "Top") {
    FTop = value.AsNumber(name);
  } else if (name == "ClientWidth") {
    FClientWidth = value.AsNumber(name);
    ApplyFrame();
  } else if (name == "ClientHeight") {
    FClientHeight = value.AsNumber(name);
    ApplyFrame();
  } else if (name == "Caption") {
    SetCaption(value.AsText(name));
  } else if (name == "BorderStyle") {
    // A dialog frame: fixed size, a title bar, no minimize or maximize box.
    RequireIdentifier(name, value, "bsDialog");
    // Only WS_SYSMENU is kept from the previous style, so BorderIcons holds whether it is read
    // before or after BorderStyle; the default thick frame and the minimize and maximize boxes are
    // dropped.
    FStyle = (FStyle & WS_SYSMENU) | WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    FExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    ApplyFrame();
  } else if (name == "BorderIcons") {
    if (value.kind != TFormValue::Set) throw Exception("Invalid property value of " + name);
    // Only biSystemMenu is looked at; an empty set removes the system menu, and any other item is
    // ignored.
    bool menu = std::find(value.items.begin(), value.items.end(), "biSystemMenu") != value.items.end();
    FStyle = menu ? (FStyle | WS_SYSMENU) : (FStyle & ~static_cast<DWORD>(WS_SYSMENU));
    ApplyFrame();
  } else if (name == "Position") {
    // Any identifier other than poDesktopCenter or poDesigned raises an exception through
    // RequireIdentifier.
    FDesktopCenter = value.AsIdentifier(name) == "poDesktopCenter";
    if (!FDesktopCenter) RequireIdentifier(name, value, "poDesigned");
  } else if (name == "Color") {
    RequireIdentifier(name, value, "clBtnFace");  // the window class's brush
  } else if (name == "Font.Name") {
    FFont.SetName(value.AsText(name));
  } else if (name == "Font.Height") {
    FFont.SetHeight(value.AsNumber(name));
  } else if (name == "Font.Charset") {
    FFont.SetCharset(static_cast<BYTE>(CharsetValue(name, value)));
  } else if (name == "Font.Color") {
    RequireIdentifier(name, value, "clWindowText");
    // Fixed to the system text colour at the moment the resource is read.
    FFont.SetColor(GetSysColor(COLOR_WINDOWTEXT));
  } else if (name == "Font.Style") {
    // Only an empty set, "Font.Style = []", is accepted.
    if (value.kind != TFormValue::Set || !value.items.empty())
      throw Exception(name + ": only the regular style is supported");
  } else if (name == "OldCreateOrder") {
    if (value.AsBool(name)) throw Exception(name + " = True is not supported");
  } else if (name == "PixelsPerInch") {
    if (value.AsNumber(name) != TFont::PixelsPerInch)
      throw Exception(name + ": only 96 pixels per inch are supported");
  } else if (name == "TextHeight") {
    value.AsNumber(name);  // the designer's note of the font's height; nothing to do
  } else {
    TComponent::SetProperty(name, value);
  }
}

// Each event is bound only when the method has a handler of the matching kind. An OnClose naming a
// method that has only a Notify handler falls through to TComponent::SetEvent.
void TForm::SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) {
  if (name == "OnCreate" && method.Notify) {
    OnCreate = {target, method.Notify};
  } else if (name == "OnCloseQuery" && method.CloseQuery) {
    OnCloseQuery = {target, method.CloseQuery};
  } else if (name == "OnClose" && method.Close) {
    OnClose = {target, method.Close};
  } else {
    TComponent::SetEvent(name, target, method);
  }
}

// WM_NCCREATE carries the TForm pointer passed to CreateWindowExA, and it is kept in
// GWLP_USERDATA. FHandle is assigned only after CreateWindowExA returns, so the messages sent
// during creation get the default handling.
LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form && form->FHandle == window) return form->HandleMessage(message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Commands without a control window, such as menu commands, and any other messages go to
// DefWindowProcA. WM_CLOSE goes through Close instead of the default, which would destroy the
// window.
LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam && HIWORD(wParam) == BN_CLICKED) {
        if (auto* button = dynamic_cast<TButton*>(ControlOf(reinterpret_cast<HWND>(lParam))))
          Application->Guard([button] { button->Click(); });
        return 0;
      }
      break;
    case WM_CLOSE:
      Application->Guard([this] { Close(); });
      return 0;
  }
  return DefWindowProcA(FHandle, message, wParam, lParam);
}

// ---------------------------------------------------------------- TApplication

namespace {
// The one application object, created before main runs and reached through Application.
TApplication theApplication;
}
TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr) {}

// Forms created by CreateForm are owned by the application, so they are destroyed here before its
// window.
TApplication::~TApplication() {
  DestroyComponents();
  if (FHandle) DestroyWindow(FHandle);
}

// A second call returns at once. When window creation fails FHandle stays null, and the methods
// that use it check for null.
void TApplication::Initialize() {
  if (FHandle) return;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Null when the executable has no MAINICON; forms then set no icon of their own.
  FIcon = LoadIconA(instance, "MAINICON");
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = FIcon;
  wc.lpszClassName = kApplicationClass;
  RegisterClassExA(&wc);
  // An owner-less window without area: it carries the title and the icon on
  // the taskbar, owns the forms and receives the timers.
  FHandle = CreateWindowExA(0, kApplicationClass, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                            kApplicationWindowLeft, kApplicationWindowTop, 0, 0, nullptr, nullptr,
                            instance, nullptr);
}

// SW_SHOWNA shows the window without activating it, so the main form keeps the focus.
void TApplication::ShowTaskbarButton() {
  if (FHandle && !IsWindowVisible(FHandle)) ShowWindow(FHandle, SW_SHOWNA);
}

void TApplication::ActivateMainForm() {
  if (!FMainForm || !FMainForm->Visible()) return;
  // While a modal box is open the form is disabled: the box takes over.
  HWND target = GetLastActivePopup(FMainForm->Handle());
  if (!target || !IsWindowVisible(target) || !IsWindowEnabled(target)) target = FMainForm->Handle();
  SetActiveWindow(target);
}

void TApplication::FormCreated(TForm* form) {
  // The first form created becomes the main form; later forms leave it unchanged.
  if (!FMainForm) FMainForm = form;
  form->DoCreate();
}

void TApplication::FormDestroyed(TForm* form) {
  if (FMainForm == form) FMainForm = nullptr;
}

void TApplication::Dispatch(MSG& msg) {
  // The main form is no dialog, but the Tab and arrow keys move the focus
  // among its controls as in one.
  if (FMainForm && FMainForm->Handle() && IsDialogMessageA(FMainForm->Handle(), &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

// GetMessageA returns 0 on WM_QUIT and -1 on failure; both end the loop.
void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  MSG msg;
  while (!FTerminated) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      FTerminated = true;
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT removed here sets FTerminated, so an enclosing Run loop also stops after this call
    // returns.
    if (msg.message == WM_QUIT) {
      FTerminated = true;
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::Terminate() {
  // The quit message is posted once; further calls only keep the flag set.
  if (!FTerminated) PostQuitMessage(0);
  FTerminated = true;
}

void TApplication::SetTitle(const std::string& title) {
  FTitle = title;
  if (FHandle) SetWindowTextA(FHandle, title.c_str());
}

void TApplication::ShowException(const Exception& e) {
  // The box is owned by the main form when there is one, otherwise it has no owner.
  HWND owner = FMainForm ? FMainForm->Handle() : nullptr;
  vcl::ShowMessageBox(owner, e.Message.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception being handled; with none, the language calls std::terminate.
    throw;
  } catch (const Exception& e) {
    ShowException(e);
  } catch (...) {
    // Anything else is shown as an exception without a message.
    ShowException(Exception(""));
  }
}

void TApplication::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    HandleException();
  }
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam) {
        // The timer id is read back as the TTimer that receives the tick; id zero is ignored.
        auto* timer = reinterpret_cast<TTimer*>(wParam);
        Application->Guard([timer] { timer->Tick(); });
      }
      return 0;
    case WM_CLOSE:
      // Closing from the taskbar button closes the main form the usual way
      // (its close query may refuse); the default would destroy the window
      // and every form it owns.
      if (TForm* form = Application->MainForm()) Application->Guard([form] { form->Close(); });
      return 0;
    case WM_ACTIVATE:
      // The taskbar button or Alt+Tab activates this window, which has no
      // area; the main form takes over once the activation is done.
      if (LOWORD(wParam) != WA_INACTIVE) PostMessageA(window, kActivateMainForm, 0, 0);
      return 0;
    case kActivateMainForm:
      // Posted from WM_ACTIVATE, so it runs after the activation of the area-less window has
      // finished.
      Application->ActivateMainForm();
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
