// Reads the text form resource format.
#include "FormReader.h"

#include <cctype>
#include <sstream>

#include "SysUtils.h"

namespace {

// After each r.lines[r.next++], next is the 1-based number of the line just read, so Fail reports
// that line. At the end of the text, it reports the last line.
struct Reader {
  std::vector<std::string> lines;
  std::size_t next = 0;

  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception("Form resource line " + std::to_string(next) + ": " + what);
  }
};

// Strips spaces, tabs and CR, so CRLF text reads like LF text. A line of blanks only becomes "".
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Starts with a letter or underscore. Dots are allowed after that, so "Font.Style" passes and
// "1abc" does not.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  return true;
}

TFormValue ParseValue(const Reader& r, const std::string& text) {
  TFormValue v;
  // The kind is tried in this order: quoted text, bracketed set, identifier, number.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    // A quote inside the text is written twice.
    v.kind = TFormValue::Text;
    // Walks between the outer quotes. In 'It''s', the first quote of the pair is skipped and the
    // second is appended, giving It's. A lone quote, or a pair that would reach the closing quote,
    // fails. '' gives the empty text.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      if (text[i] == '\'') {
        if (i + 2 >= text.size() || text[i + 1] != '\'') r.Fail("bad quoted text");
        ++i;
      }
      v.text += text[i];
    }
  } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    v.kind = TFormValue::Set;
    // Items are split at commas and trimmed, each of which must be an identifier. [a, b] gives a
    // and b, and [] gives an empty set.
    std::stringstream items(text.substr(1, text.size() - 2));
    std::string item;
    while (std::getline(items, item, ',')) {
      item = Trim(item);
      if (!IsIdentifier(item)) r.Fail("bad set item '" + item + "'");
      v.items.push_back(item);
    }
  } else if (IsIdentifier(text)) {
    v.kind = TFormValue::Identifier;
    v.text = text;
  } else {
    std::size_t used = 0;
    try {
      // stol throws when there are no digits or the value is out of range. That is mapped to used
      // = 0, so both fail like trailing text: "12px" stops short of the whole text and fails,
      // while "-5" reads as -5.
      v.number = std::stol(text, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) r.Fail("bad value '" + text + "'");
    v.kind = TFormValue::Number;
  }
  return v;
}

// Reads the body of an object whose header line was just read, up to its "end".
void ParseBody(Reader& r, TFormObject& object) {
  // A nested object calls ParseBody for the child, which uses up lines through its own end. The
  // shared next index then resumes after it.
  while (r.next < r.lines.size()) {
    std::string line = Trim(r.lines[r.next++]);
    if (line.empty()) continue;
    // Only the exact word end closes an object; "End" or "end;" fall through to the property rule
    // and fail.
    if (line == "end") return;
    // Header form is "object Name: Class", where the name comes before the first colon and the
    // class after it.
    if (line.compare(0, 7, "object ") == 0) {
      TFormObject child;
      std::string header = line.substr(7);
      std::size_t colon = header.find(':');
      if (colon == std::string::npos) r.Fail("object without a class");
      child.Name = Trim(header.substr(0, colon));
      child.ClassName = Trim(header.substr(colon + 1));
      if (!IsIdentifier(child.Name) || !IsIdentifier(child.ClassName)) r.Fail("bad object header");
      ParseBody(r, child);
      object.Children.push_back(std::move(child));
      continue;
    }
    std::size_t eq = line.find('=');
    // The value is everything after the first '=', so a quoted text may hold '=' itself.
    if (eq == std::string::npos) r.Fail("expected 'Property = value'");
    std::string name = Trim(line.substr(0, eq));
    if (!IsIdentifier(name)) r.Fail("bad property name '" + name + "'");
    object.Properties.emplace_back(name, ParseValue(r, Trim(line.substr(eq + 1))));
  }
  // The lines ran out before this object's end, including when the root or any child is left open.
  r.Fail("missing 'end' of " + object.Name);
}

}  // namespace

TFormObject ParseFormText(const std::string& text) {
  Reader r;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) r.lines.push_back(line);

  TFormObject root;
  bool found = false;
  // Blank lines before the root header are skipped, and the first non-blank line must be the
  // header. Lines after the root's end are never read.
  while (r.next < r.lines.size() && !found) {
    std::string first = Trim(r.lines[r.next++]);
    if (first.empty()) continue;
    std::size_t colon = first.find(':');
    if (first.compare(0, 7, "object ") != 0 || colon == std::string::npos)
      r.Fail("expected 'object Name: Class'");
    root.Name = Trim(first.substr(7, colon - 7));
    root.ClassName = Trim(first.substr(colon + 1));
    found = true;
  }
  if (!found) r.Fail("empty form resource");
  ParseBody(r, root);
  return root;
}
