// The texts that the upgrader shows, in its three languages, and which
// language the current test session runs in.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace e2e {

enum Language { kEnglish = 0, kJapanese = 1, kChinese = 2 };

struct TextRow {
  int id;
  const char* text[3];  // UTF-8, by Language
};
extern const TextRow kProgramTexts[];
extern const size_t kProgramTextCount;

// The language this test session was started in (environment variable
// KAVI_E2E_LANGUAGE: "en", "ja" or "zh"; English without it).
Language SessionLanguage();
const char* LanguageTag(Language lang);
// The ANSI code page in which the program holds its texts in that language.
UINT CodePageOf(Language lang);

// Text id as the program shows it in the session's language: the stored text
// after its trip through the language's ANSI code page, in UTF-8. Empty for
// an id the program does not have.
std::string Shown(int id);

// Text 30209 filled with the three names, as the program shows it.
std::string FailureText(const char* result, const char* operation, const char* subOperation);

}  // namespace e2e
