// Names of the DFU engine's result codes, operations and sub-operations, as
// shown in the failure message of an upgrade.
#pragma once

#include <stdint.h>

// Constant tables indexed by the engine's enumeration values; never changed,
// never freed. Each is a reference to a list of names whose length is that of
// the list itself: a list with a name missing, or one too many, does not bind
// and the build fails (an array of stated size would fill a gap with null).
extern const char* const (&ResultCodeNames)[118];
extern const char* const (&OperationNames)[16];
extern const char* const (&SubOperationNames)[10];

// Each lookup returns its table's entry for a value inside the table. For a
// value outside it (a code a newer engine may add) it returns a text that
// shows the number, e.g. "unknown_result_code_118": that text lives in a
// per-thread buffer of the lookup, valid until the same lookup is called
// again on the same thread. The caller never frees a result.
const char* ResultCodeName(int32_t value);
const char* OperationName(int32_t value);
const char* SubOperationName(int32_t value);
