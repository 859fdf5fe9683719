// mkdfu: writes a simulated firmware file (description, ids, image size, and a
// corrupt CRC on request) for tests and for trying the upgrader by hand.
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "DfuFile.h"

namespace {

const char kUsage[] =
    "usage: mkdfu OUTPUT.dfu [-d DESCRIPTION] [-v VENDOR] [-p PRODUCT] [-r RELEASE]\n"
    "             [-s IMAGE_BYTES] [--bad-crc]\n"
    "Numbers are decimal or 0x-prefixed hexadecimal. Defaults: -v 0x1209 -p 0x0001\n"
    "-r 0x0105 -s 32768, empty description.\n";

bool ParseNumber(const wchar_t* text, unsigned long max, unsigned long* out) {
  wchar_t* end = nullptr;
  // Base 0 takes decimal, a 0x prefix as hex, and a leading 0 as octal, so 010 gives 8.
  const unsigned long v = std::wcstoul(text, &end, 0);
  // Empty text, trailing characters and values above max are all refused.
  if (*text == L'\0' || *end != L'\0' || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  dfufile::Contents contents;
  const wchar_t* output = nullptr;
  bool ok = true;
  // The loop stops at the first bad argument. Options that take a value are accepted only when a
  // following argument exists, and otherwise fall through to the error branch.
  for (int i = 1; ok && i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long v = 0;
    if (arg == L"--bad-crc") {
      contents.corruptCrc = true;
    } else if (arg == L"-d" && hasValue) {
      contents.description = argv[++i];
    } else if ((arg == L"-v" || arg == L"-p" || arg == L"-r") && hasValue) {
      ok = ParseNumber(argv[++i], 0xFFFF, &v);
      (arg == L"-v" ? contents.vendor : arg == L"-p" ? contents.product : contents.release) = uint16_t(v);
    } else if (arg == L"-s" && hasValue) {
      ok = ParseNumber(argv[++i], 0x7FFFFFFF, &v);
      contents.imageBytes = uint32_t(v);
    } else if (!output && !arg.empty() && arg[0] != L'-') {
      output = argv[i];
    } else {
      ok = false;
    }
  }
  if (!ok || !output) {
    std::fputs(kUsage, stderr);
    // Exit code 2 marks bad usage, and 1 a failed write.
    return 2;
  }
  // Build would silently cut the description to 65535 units, so it is refused here instead.
  if (contents.description.size() > 0xFFFF) {
    std::fputs("mkdfu: the description holds at most 65535 UTF-16 units\n", stderr);
    return 2;
  }
  if (!dfufile::WriteWholeFile(output, dfufile::Build(contents))) {
    std::fprintf(stderr, "mkdfu: cannot write %ls\n", output);
    return 1;
  }
  return 0;
}
