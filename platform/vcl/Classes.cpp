// Base classes of the class library: ownership of components and reading of
// stored values.
#include "Classes.h"

#include <algorithm>

#include "SysUtils.h"

namespace {

// Every accessor below reports a wrong kind through this one message, so a form resource error
// names the property it came from.
[[noreturn]] void BadValue(const std::string& property) {
  throw Exception("Invalid property value of " + property);
}

}  // namespace

long TFormValue::AsNumber(const std::string& property) const {
  if (kind != Number) BadValue(property);
  return number;
}

// Only the identifiers True and False are booleans, matched with case. A number such as 1, a text
// 'True' or the identifier true all raise the error.
bool TFormValue::AsBool(const std::string& property) const {
  if (kind == Identifier && text == "True") return true;
  if (kind == Identifier && text == "False") return false;
  BadValue(property);
}

const std::string& TFormValue::AsText(const std::string& property) const {
  if (kind != Text) BadValue(property);
  return text;
}

const std::string& TFormValue::AsIdentifier(const std::string& property) const {
  if (kind != Identifier) BadValue(property);
  return text;
}

// Joining the owner's list here is what makes the owner delete this component later. With a null
// owner, deleting it is left to the caller.
TComponent::TComponent(TComponent* owner) : FOwner(owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first, while this object is still whole. Then it takes itself off its
  // owner's list, so the owner's DestroyComponents loop does not delete it twice and reaches
  // empty.
  DestroyComponents();
  if (FOwner) {
    auto& list = FOwner->FComponents;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TComponent::DestroyComponents() {
  // Last created goes first; each one takes itself off the list.
  while (!FComponents.empty()) delete FComponents.back();
}

// Searches in creation order, comparing names with case. When two components share a name, the
// first created is returned.
TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : FComponents)
    if (c->Name == name) return c;
  return nullptr;
}

// This is the end of the SetProperty chain: each subclass takes its own names and passes the rest
// up. A name that no class takes raises, for example, "Error reading Button1.Colour: Property
// Colour does not exist".
void TComponent::SetProperty(const std::string& name, const TFormValue&) {
  throw Exception("Error reading " + Name + "." + name + ": Property " + name + " does not exist");
}

void TComponent::SetEvent(const std::string& name, TObject*, const TPublishedMethod&) {
  throw Exception("Error reading " + Name + "." + name + ": Property " + name + " does not exist");
}
