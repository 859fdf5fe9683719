// Formatting of the upgrade's status, elapsed-time and failure lines.
#include "UpgradeText.h"

#include <stdio.h>
#include <string.h>

void FormatStatusLine(char (&line)[256], const char* phaseText, int32_t percent,
                      int32_t operation, const char* noteText) {
  snprintf(line, sizeof line, "%s %ld%%", phaseText, static_cast<long>(percent));
  if (operation == kWaitingNoteOperation) {
    char note[128];
    // The note buffer holds 127 bytes and its terminator, so a long note is cut here before it is
    // appended.
    snprintf(note, sizeof note, ", %s", noteText);
    size_t used = strlen(line);
    // Appends into the room left after the first part; used is at most 255, so the write stays
    // inside line.
    snprintf(line + used, sizeof line - used, "%s", note);
  }
}

void FormatElapsedLine(char (&line)[256], const char* label, uint32_t startTick, uint32_t nowTick) {
  const int32_t ms = static_cast<int32_t>(nowTick - startTick);
  // Example: 125400 ms gives s = 125, shown as 2:05.
  const int32_t s = ms / 1000;
  snprintf(line, sizeof line, "%s: %ld:%02ld", label, static_cast<long>(s / 60),
           static_cast<long>(s % 60));
}

void FillNamePlaceholders(char (&out)[256], const char* text, const char* const (&names)[3]) {
  const size_t room = sizeof out - 1;
  size_t used = 0;
  int next = 0;
  auto put = [&](const char* from, size_t n) {
    // Cuts each copy to the room left, so used never passes 255 and out[used] stays inside the
    // buffer.
    if (n > room - used) n = room - used;
    memcpy(out + used, from, n);
    used += n;
  };
  for (const char* p = text; *p && used < room;) {
    // Reading p[1] stays in bounds: p[0] is not the terminator.
    if (p[0] == '%' && p[1] == 's' && next < 3) {
      put(names[next], strlen(names[next]));
      ++next;
      p += 2;
    } else if (p[0] == '%' && p[1] == '%') {
      put(p, 1);
      p += 2;
    } else {
      put(p, 1);
      ++p;
    }
  }
  out[used] = '\0';
}
