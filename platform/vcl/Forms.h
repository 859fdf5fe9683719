// Forms and the application object of the class library: the dialog-style
// main window read from a text form resource, the message loop, the
// application title and icon, and the display of escaped exceptions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphics.h"
#include "SysUtils.h"

class TControl;

// The published members of a form class, which its form resource names.
struct TFormClassInfo {
  const TPublishedField* Fields;
  std::size_t FieldCount;
  const TPublishedMethod* Methods;
  std::size_t MethodCount;
};

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  HWND Handle() const { return FHandle; }
  // The form's font; every control draws in it.
  TFont* Font() { return &FFont; }

  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  bool Visible() const;

  // Shows the window (centred on the desktop when its Position says so).
  void Show();
  // Asks the window to close: OnCloseQuery may refuse; otherwise OnClose
  // runs, and closing the main form ends the application's message loop.
  void Close();

  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;

  // Runs OnCreate; an exception from it is shown and the form lives on.
  void DoCreate();

  void SetProperty(const std::string& name, const TFormValue& value) override;
  void SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) override;

 protected:
  // Builds the window from the text form resource of that name (RCDATA):
  // creates the components in their stored order, sets their stored values,
  // and binds the published fields and handlers of info by name. Raises
  // Exception when the resource names a class, property, field or handler
  // that does not exist.
  void ReadFormResource(const char* resourceName, const TFormClassInfo& info);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateFormWindow(const std::string& className);
  void ApplyFrame();
  void FontChanged();
  TControl* ControlOf(HWND window) const;

  HWND FHandle = nullptr;
  TFont FFont;
  std::string FCaption;
  DWORD FStyle = WS_OVERLAPPEDWINDOW;
  DWORD FExStyle = 0;
  int FLeft = 0, FTop = 0;
  int FClientWidth = 0, FClientHeight = 0;
  bool FDesktopCenter = false;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Registers the common controls, makes the application window and loads
  // the icon MAINICON. The application window has no area; once the main
  // form is shown it is visible too and carries the program's one taskbar
  // button, with the application title and icon. It owns every form, so no
  // form has a taskbar button of its own.
  void Initialize();

  // Creates a form owned by the application; the first one becomes the main
  // form. The reference is set before the form's OnCreate runs.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    FormCreated(form);
  }

  // Shows the main form and dispatches messages until the application ends.
  void Run();
  // Dispatches every message that is waiting, then returns.
  void ProcessMessages();
  // Ends the message loop.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  TForm* MainForm() const { return FMainForm; }
  HWND Handle() const { return FHandle; }
  HICON Icon() const { return FIcon; }
  // The text of the application's taskbar button and of its error boxes.
  std::string Title() const { return FTitle; }
  void SetTitle(const std::string& title);

  // Shows the exception in an error box titled with the application title.
  void ShowException(const Exception& e);
  // Shows the exception being handled; call it only inside a catch block.
  void HandleException();
  // Runs action; an exception that leaves it is shown, and the caller goes on.
  void Guard(const std::function<void()>& action);

  // A form that goes away stops being the main form.
  void FormDestroyed(TForm* form);
  // Makes the application window visible (without activating it): done
  // when the main form is shown.
  void ShowTaskbarButton();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void FormCreated(TForm* form);
  // Hands the activation on to the main form, or to the box it waits on.
  void ActivateMainForm();
  void Dispatch(MSG& msg);

  HWND FHandle = nullptr;
  HICON FIcon = nullptr;
  TForm* FMainForm = nullptr;
  std::string FTitle;
  bool FTerminated = false;
};

// The one application object of the program.
extern TApplication* Application;
