// The library's attach/detach trace to the debugger output.
#pragma once

#include <time.h>

namespace flashrelay {

enum { kTraceTimeBytes = 32 };

// The time in the asctime layout, with the day of the month zero-padded:
// "Wed Dec 05 09:05:03 2026\n" (25 characters and the terminator).
void FormatTraceTime(const struct tm& time, char (&out)[kTraceTimeBytes]);

// Writes "<message> - <local time>\n" to the debugger output. The message is
// one of the library's fixed texts.
void TraceMessage(const char* message);

}  // namespace flashrelay
