// Text across the library boundary: 8-bit input widened for the engine, and
// wide engine output written as 8-bit text into the caller's buffers, each
// within a fixed bound.
#pragma once

#include <windows.h>

#include <stddef.h>

namespace flashrelay {

enum {
  kWideBufferChars = 512,  // an export's own buffer for one widened input
  kOutputTextBytes = 256,  // a name slot, or the description buffer the program gives
};

// Widens the zero-terminated text of code page codePage into out, terminator
// included, and returns true. A text of more than kWideBufferChars - 1 wide
// characters does not fit: out is then the empty text and the result false.
// The caller refuses such a text rather than cutting it, since a cut path can
// name another, existing file. Null gives the empty text.
bool WidenInput(const char* text, wchar_t (&out)[kWideBufferChars], UINT codePage = CP_ACP);

// Writes text in code page codePage into dest, zero-terminated. The text is
// measured first: when it fits in kOutputTextBytes it is written whole,
// otherwise it is cut to at most kOutputTextBytes - 1 bytes of whole
// characters (a double-byte character is never split) and terminated. A text
// that measures no size (null, or a failed conversion) gives one zero byte.
// Never writes more than kOutputTextBytes bytes.
void WriteOutputText(const wchar_t* text, char* dest, UINT codePage = CP_OEMCP);

}  // namespace flashrelay
