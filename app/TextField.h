// The window's fixed text fields: 256 bytes of zero-terminated 8-bit text.
#pragma once

#include <cstddef>
#include <cstring>

// Plain copy of text into field, cut to the field's size less the
// terminator; nothing in the text is interpreted. Always terminates.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
  static_assert(N > 0, "a field holds at least its terminator");
  std::size_t length = std::strlen(text);
  if (length > N - 1) length = N - 1;
  std::memmove(field, text, length);
  field[length] = '\0';
}
