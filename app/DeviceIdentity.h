// What the window shows about the connected device: the firmware and PSR file
// names cut out of its tag text, and its Bluetooth device address.
#pragma once

#include <stdint.h>

// The name that follows the first `tag` in tagText: up to the first `ending`
// after it (the ending itself dropped), or the whole rest of the text when no
// such ending follows; then `suffix` is appended. Nothing is trimmed. Without
// the tag the name is empty before the suffix. Cut to 255 bytes.
void CutTagName(char (&name)[256], const char* tagText, const char* tag, const char* ending,
                const char* suffix);

// "<fwLabel> : <fwName>        <psrLabel> : <psrName>" (eight blanks), cut to
// 255 bytes.
void FormatFileNameLine(char (&line)[256], const char* fwLabel, const char* fwName,
                        const char* psrLabel, const char* psrName);

// "<label> : <address>", cut to 255 bytes.
void FormatAddressLine(char (&line)[256], const char* label, const char* address);

// Twelve upper-case hexadecimal digits: NAP high, NAP low, UAP, then the low
// 24 bits of the LAP, high byte first. Always 12 characters and a terminator.
void FormatBdAddress(char (&text)[256], uint32_t lap, uint8_t uap, uint16_t nap);
