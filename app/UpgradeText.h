// The lines that the upgrade shows: status line, elapsed time and the failure
// message with the engine's code names. Every result is cut to fit its buffer.
#pragma once

#include <stdint.h>

// The operation whose progress gets the waiting note appended.
const int32_t kWaitingNoteOperation = 10;

// "<phaseText> <percent>%", plus ", <note>" when the operation is
// kWaitingNoteOperation. The note with its ", " is cut to 127 bytes, the whole
// line to 255; both always end in a terminator.
void FormatStatusLine(char (&line)[256], const char* phaseText, int32_t percent,
                      int32_t operation, const char* noteText);

// "<label>: <minutes>:<seconds, two digits>" for the time from startTick to
// nowTick, counted modulo 2^32 so that a wrap of the tick counter in between
// does not matter. Minutes are not wrapped into hours.
void FormatElapsedLine(char (&line)[256], const char* label, uint32_t startTick, uint32_t nowTick);

// Puts the three names, in order, in place of the first three "%s" of the
// loaded text and turns "%%" into "%". Anything else is copied as it stands:
// the text is never handed to a printf-style function, so a translation with
// a stray "%d" or "%n" cannot read or write beyond what is given. A "%s"
// beyond the third stays as it is. Cut to 255 bytes.
void FillNamePlaceholders(char (&out)[256], const char* text, const char* const (&names)[3]);
