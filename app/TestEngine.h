// The three functions of TESTENGINE.DLL that the program uses; the import
// library binds them by ordinal (133, 144, 73) when the program loads.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Ordinal 133: opens a connection; 0 means none was opened.
__declspec(dllimport) uint32_t __stdcall TestEngineOpen(int32_t transport, const char* device,
                                                        int32_t baud, int32_t timeout1,
                                                        int32_t timeout2);

// Ordinal 144: reads the device address parts; exactly 1 is success.
__declspec(dllimport) int32_t __stdcall TestEngineReadBdAddr(uint32_t handle, uint32_t* lap,
                                                             uint8_t* uap, uint16_t* nap);

// Ordinal 73: closes a connection that the open gave.
__declspec(dllimport) int32_t __stdcall TestEngineClose(uint32_t handle);

#ifdef __cplusplus
}
#endif
