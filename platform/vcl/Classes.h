// Base classes of the class library: objects, owned components, event
// closures, and the published tables through which a form resource binds
// component fields and handlers by name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One stored value of a form resource: a number, a quoted text, an
// identifier (True, bsDialog, a handler name) or a set ([a, b]).
struct TFormValue {
  enum Kind { Number, Text, Identifier, Set };
  Kind kind = Number;
  long number = 0;
  std::string text;                // Text and Identifier
  std::vector<std::string> items;  // Set

  // The value read as the given kind; throw Exception naming the property otherwise.
  long AsNumber(const std::string& property) const;
  bool AsBool(const std::string& property) const;
  const std::string& AsText(const std::string& property) const;
  const std::string& AsIdentifier(const std::string& property) const;
};

struct TPublishedMethod;

class TObject {
 public:
  virtual ~TObject() = default;
};

// A component is owned by another and destroyed with it.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  // The owned component of that name, or null.
  TComponent* FindComponent(const std::string& name) const;
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents[index]; }

  // Sets one stored value of the form resource; raises Exception for a
  // property that the class does not have.
  virtual void SetProperty(const std::string& name, const TFormValue& value);
  // Binds an event (OnClick, OnTimer, ...) to a published handler of target.
  virtual void SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method);

  std::string Name;

 protected:
  // Deletes the owned components now, last created first.
  void DestroyComponents();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;  // owned; deleted by the destructor
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Event closures: a target object and a function that calls the bound member.
template <class... Args>
struct TEvent {
  TObject* Target = nullptr;
  void (*Call)(TObject* target, Args... args) = nullptr;

  explicit operator bool() const { return Call != nullptr; }
  void operator()(Args... args) const {
    if (Call) Call(Target, args...);
  }
};
using TNotifyEvent = TEvent<TObject*>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;
using TCloseEvent = TEvent<TObject*, TCloseAction&>;

// One published handler of a form class, found by its name. Exactly one of
// the three calls is set, by the handler's signature.
struct TPublishedMethod {
  const char* Name;
  void (*Notify)(TObject*, TObject*);
  void (*CloseQuery)(TObject*, TObject*, bool&);
  void (*Close)(TObject*, TObject*, TCloseAction&);
};

// One published component field of a form class. Assign returns false when
// the component is not of the field's class.
struct TPublishedField {
  const char* Name;
  bool (*Assign)(TObject* form, TComponent* component);
};

namespace vcl {

template <class F, void (F::*M)(TObject*)>
TPublishedMethod PublishMethod(const char* name) {
  return {name, [](TObject* t, TObject* s) { (static_cast<F*>(t)->*M)(s); }, nullptr, nullptr};
}
template <class F, void (F::*M)(TObject*, bool&)>
TPublishedMethod PublishMethod(const char* name) {
  return {name, nullptr, [](TObject* t, TObject* s, bool& b) { (static_cast<F*>(t)->*M)(s, b); },
          nullptr};
}
template <class F, void (F::*M)(TObject*, TCloseAction&)>
TPublishedMethod PublishMethod(const char* name) {
  return {name, nullptr, nullptr,
          [](TObject* t, TObject* s, TCloseAction& a) { (static_cast<F*>(t)->*M)(s, a); }};
}
template <class F, class C, C* F::*M>
TPublishedField PublishField(const char* name) {
  return {name, [](TObject* f, TComponent* c) {
            C* typed = dynamic_cast<C*>(c);
            static_cast<F*>(f)->*M = typed;
            return typed != nullptr;
          }};
}

}  // namespace vcl

// Table entries, e.g. VCL_PUBLISHED_METHOD(TMyForm, FormCreate).
#define VCL_PUBLISHED_METHOD(Form, Name) vcl::PublishMethod<Form, &Form::Name>(#Name)
#define VCL_PUBLISHED_FIELD(Form, Class, Name) vcl::PublishField<Form, Class, &Form::Name>(#Name)
