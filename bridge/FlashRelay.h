// FlashRelay: flat C interface over the DFU engine library, shared by the
// library (which exports these functions) and the program (which imports them).
#pragma once

#include <stdint.h>

#ifdef FLASHRELAY_BUILD
#define FLASHRELAY_API __declspec(dllexport)
#else
#define FLASHRELAY_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opaque pointer to one engine object; made by DFUEngine_Create.
typedef void* DfuEngineHandle;

// Status record handed to the event callback; valid only during the call.
typedef struct DfuStatusRecord {
  int32_t state;
  int32_t percent;
  int32_t operation;
  int32_t bytesDone;
  int32_t bytesTotal;
  int32_t resultCode;
  int32_t subOperation;
} DfuStatusRecord;

typedef int32_t DfuEventKind;
enum { DfuEventNotify = 0, DfuEventProgress = 1, DfuEventComplete = 2 };

typedef void (*DfuEventCallback)(DfuEventKind kind, const DfuStatusRecord* status);

// One device name slot of a DeviceNameList: zero-terminated OEM text.
enum { DeviceNameSlotSize = 256, DeviceNameListSlots = 24 };

FLASHRELAY_API DfuEngineHandle DFUEngine_Create(void);
FLASHRELAY_API bool DFUEngine_CreateUSB(DfuEngineHandle engine, const char* deviceName);
FLASHRELAY_API void DFUEngine_Destroy(DfuEngineHandle engine);
FLASHRELAY_API DfuEventCallback DFUEngine_GetCallback(DfuEngineHandle engine);
FLASHRELAY_API void DFUEngine_GetStatus(DfuEngineHandle engine, DfuStatusRecord* status);
FLASHRELAY_API int32_t DFUEngine_GetUSBDeviceNames(DfuEngineHandle engine, char* nameList);
FLASHRELAY_API void DFUEngine_InitDLL(void);
FLASHRELAY_API bool DFUEngine_IsDFUFileValid(DfuEngineHandle engine, const char* path,
                                             char* description, uint32_t* number1,
                                             uint32_t* number2, uint32_t* number3);
FLASHRELAY_API void DFUEngine_SetCallback(DfuEngineHandle engine, DfuEventCallback callback);
FLASHRELAY_API void DFUEngine_SetTraceLevel(int32_t level);
FLASHRELAY_API bool DFUEngine_StartDownload(DfuEngineHandle engine, const char* path);
FLASHRELAY_API bool DFUEngine_StartManifest(DfuEngineHandle engine);
FLASHRELAY_API bool DFUEngine_StartReconfigure(DfuEngineHandle engine, bool first, bool second,
                                               const char* path);
FLASHRELAY_API bool DFUEngine_StartUpload(DfuEngineHandle engine, const char* path);

#ifdef __cplusplus
}
#endif
