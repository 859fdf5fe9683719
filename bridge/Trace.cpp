// Forms and writes the library's trace lines (local time in asctime layout).
#include "Trace.h"

#include <windows.h>

namespace flashrelay {

namespace {
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Keeps a field within what its printed width allows.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

void FormatTraceTime(const struct tm& time, char (&out)[kTraceTimeBytes]) {
  wsprintfA(out, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[Clamp(time.tm_wday, 0, 6)],
            kMonths[Clamp(time.tm_mon, 0, 11)], Clamp(time.tm_mday, 1, 31),
            Clamp(time.tm_hour, 0, 23), Clamp(time.tm_min, 0, 59), Clamp(time.tm_sec, 0, 60),
            Clamp(time.tm_year + 1900, 0, 9999));
}

void TraceMessage(const char* message) {
  // wsprintfA takes no size: the fixed messages leave ample room in 512 bytes.
  if (lstrlenA(message) > 400) return;
  const __time64_t now = _time64(nullptr);
  struct tm local = {};
  _localtime64_s(&local, &now);
  char timeText[kTraceTimeBytes];
  FormatTraceTime(local, timeText);
  char line[512];
  wsprintfA(line, "%s - %s\n", message, timeText);
  OutputDebugStringA(line);
}

}  // namespace flashrelay
