// Reads the text form resource format: nested "object Name: Class" blocks
// closed by "end", with one "Property = value" per line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Classes.h"

struct TFormObject {
  std::string Name;
  std::string ClassName;
  std::vector<std::pair<std::string, TFormValue>> Properties;  // stored order
  std::vector<TFormObject> Children;                           // stored order
};

// Parses one top-level object. Raises Exception with the line number on a
// syntax error.
TFormObject ParseFormText(const std::string& text);
