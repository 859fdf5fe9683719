// Cutting the file names out of the device's tag text; the address digits.
#include "DeviceIdentity.h"

#include <stdio.h>
#include <string.h>

void CutTagName(char (&name)[256], const char* tagText, const char* tag, const char* ending,
                const char* suffix) {
  const char* start = strstr(tagText, tag);
  size_t length = 0;
  if (start) {
    start += strlen(tag);
    const char* end = strstr(start, ending);
    // With tag "FW:" in "FW:abc.XPV PSR:x.PSR", start points at "abc.XPV…" and end at ".XPV", so
    // length is 3 and the name becomes "abc.xpv/.xdv".
    length = end ? static_cast<size_t>(end - start) : strlen(start);
  } else {
    start = "";
  }
  // The precision bounds the read to length bytes, so the cut needs no terminator of its own.
  snprintf(name, sizeof name, "%.*s%s", static_cast<int>(length), start, suffix);
}

void FormatFileNameLine(char (&line)[256], const char* fwLabel, const char* fwName,
                        const char* psrLabel, const char* psrName) {
  snprintf(line, sizeof line, "%s : %s        %s : %s", fwLabel, fwName, psrLabel, psrName);
}

void FormatAddressLine(char (&line)[256], const char* label, const char* address) {
  snprintf(line, sizeof line, "%s : %s", label, address);
}

void FormatBdAddress(char (&text)[256], uint32_t lap, uint8_t uap, uint16_t nap) {
  // Masking keeps the LAP to six digits: nap 0x0002, uap 0x5B, lap 0xFF00A1B2 give "00025B00A1B2".
  snprintf(text, sizeof text, "%04X%02X%06lX", static_cast<unsigned>(nap),
           static_cast<unsigned>(uap), static_cast<unsigned long>(lap & 0xFFFFFFu));
}
