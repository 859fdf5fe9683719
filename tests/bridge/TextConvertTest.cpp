// The bounded conversions: output texts never pass 256 bytes nor split a
// character; an input text of more than 511 wide characters is refused whole.
#include "TextConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using flashrelay::WidenInput;
using flashrelay::WriteOutputText;

// Two capital hex digits and a space per byte, so a failed comparison shows the bytes themselves;
// byte 0x84, for example, gives "84 ".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

struct OutputRow {
  const char* name;
  std::wstring text;
  UINT codePage;
  std::string expected;
};

const std::wstring kNihon = L"\u65E5\u672C";  // two kanji, two bytes each in 932
const std::string kNihon932 = "\x93\xFA\x96\x7B";

// The slot holds 256 bytes with its terminator, so at most 255 text bytes. A double-byte character
// that would end past byte 255 is dropped whole: 254 'a' plus a two-byte pair would need 256
// bytes, so only the 'a' remain, while 253 'a' keep the first pair and stop at 255.
const OutputRow kOutputRows[] = {
    {"short text whole", L"VOLMARIX RX", 437, "VOLMARIX RX"},
    {"255 bytes fill the slot", std::wstring(255, L'a'), 437, std::string(255, 'a')},
    {"256 bytes cut to 255", std::wstring(256, L'a'), 437, std::string(255, 'a')},
    {"1000 bytes cut to 255", std::wstring(1000, L'b'), 1252, std::string(255, 'b')},
    {"437 gives its own bytes", L"Ger\u00E4t", 437, "Ger\x84t"},
    {"932 pair fits whole", L"\u30D5\u30A1\u30FC\u30E0", 932, "\x83\x74\x83\x40\x81\x5B\x83\x80"},
    {"932 pair not split at 255", std::wstring(254, L'a') + kNihon, 932, std::string(254, 'a')},
    {"932 pair ends at 255", std::wstring(253, L'a') + kNihon, 932,
     std::string(253, 'a') + kNihon932.substr(0, 2)},
    {"932 all pairs", std::wstring(200, L'\u65E5'), 932, [] {
       std::string s;
       // 200 two-byte characters make 400 bytes; 127 pairs are 254 bytes, and a 128th pair would
       // reach 256, so 127 remain.
       for (int i = 0; i < 127; ++i) s += "\x93\xFA";
       return s;
     }()},
    {"UTF-8 sequence not split", std::wstring(254, L'a') + L"\u20AC", CP_UTF8, std::string(254, 'a')},
    {"empty", L"", 437, ""},
};

TEST(OutputText, StaysWithin256BytesAndWholeCharacters) {
  for (const OutputRow& row : kOutputRows) {
    SCOPED_TRACE(row.name);
    char dest[300];
    // The fill pattern lets any byte written past the slot be seen afterwards.
    std::memset(dest, 0xCD, sizeof dest);
    WriteOutputText(row.text.c_str(), dest, row.codePage);
    // The terminator is searched only in the first 256 bytes; one found later fails the row.
    const char* end = static_cast<const char*>(std::memchr(dest, '\0', 256));
    ASSERT_NE(nullptr, end) << "no terminator within 256 bytes";
    const std::string got(dest, size_t(end - dest));
    EXPECT_EQ(Hex(row.expected), Hex(got)) << "length got " << got.size() << ", expected "
                                           << row.expected.size();
    // Bytes 256 to 299 must still hold the fill.
    for (size_t i = 256; i < sizeof dest; ++i)
      ASSERT_EQ(char(0xCD), dest[i]) << "byte " << i << " written";
  }
}

TEST(OutputText, NullTextIsTheEmptyText) {
  char dest[4] = {'x', 'y', 'z', 'w'};
  WriteOutputText(nullptr, dest, 437);
  EXPECT_EQ('\0', dest[0]);
  // An unchanged second byte shows that only the terminator was written.
  EXPECT_EQ('y', dest[1]);
}

struct InputRow {
  const char* name;
  std::string bytes;
  UINT codePage;
  bool fits;
  std::wstring expected;  // what the buffer holds afterwards
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit counts wide characters, not input bytes: 511 pairs are 1022 bytes yet fit, while one
// ASCII byte before them makes 512 characters and is refused. Refused rows expect an empty buffer.
const InputRow kInputRows[] = {
    {"1252 text outside ASCII", "C:\\\xDC" "bung\\Ger\xE4t.dfu", 1252, true, L"C:\\\u00DCbung\\Ger\u00E4t.dfu"},
    {"511 characters fit", std::string(511, 'x'), 1252, true, std::wstring(511, L'x')},
    {"512 characters refused", std::string(512, 'x'), 1252, false, L""},
    {"2000 characters refused", std::string(2000, 'y'), 1252, false, L""},
    {"511 932 pairs fit", Repeat("\x93\xFA", 511), 932, true, std::wstring(511, L'\u65E5')},
    {"512 932 pairs refused", Repeat("\x93\xFA", 512), 932, false, L""},
    {"932 pairs after one byte refused at 512", "a" + Repeat("\x93\xFA", 511), 932, false, L""},
    {"empty", "", 1252, true, L""},
};

TEST(InputText, WidensWholeOrRefusesBeyond511Characters) {
  for (const InputRow& row : kInputRows) {
    SCOPED_TRACE(row.name);
    // The guard follows the buffer directly, so a write past kWideBufferChars lands on the '#'
    // marks.
    struct {
      wchar_t buffer[flashrelay::kWideBufferChars];
      wchar_t guard[8];
    } out;
    for (wchar_t& c : out.guard) c = L'#';
    EXPECT_EQ(row.fits, WidenInput(row.bytes.c_str(), out.buffer, row.codePage));
    EXPECT_TRUE(row.expected == out.buffer) << "length got " << std::wcslen(out.buffer) << ", expected "
                                            << row.expected.size();
    for (wchar_t c : out.guard) ASSERT_EQ(L'#', c) << "written past the buffer";
  }
}

TEST(InputText, NullIsTheEmptyText) {
  wchar_t out[flashrelay::kWideBufferChars];
  // The 'x' shows that the terminator was written.
  out[0] = L'x';
  EXPECT_TRUE(WidenInput(nullptr, out, 1252));
  EXPECT_EQ(L'\0', out[0]);
}

}  // namespace
