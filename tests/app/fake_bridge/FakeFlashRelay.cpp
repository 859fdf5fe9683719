// Test-only stand-in for FlashRelay.dll while the real bridge is not part of
// the build. A firmware "file" here is a text file: its first byte is '1'
// (valid) or '0' (rejected), the rest is the description.
#define FLASHRELAY_BUILD
#include "FlashRelay.h"

#include <cstdio>
#include <cstring>

namespace {
int engineObject;
int creates, destroys, usesAfterDestroy;
bool destroyed;

void Use(DfuEngineHandle engine) {
  if (destroyed && engine == &engineObject) ++usesAfterDestroy;
}
}  // namespace

extern "C" __declspec(dllexport) void FakeBridge_Counters(int* c, int* d, int* u) {
  *c = creates;
  *d = destroys;
  *u = usesAfterDestroy;
}

DfuEngineHandle DFUEngine_Create(void) {
  ++creates;
  destroyed = false;
  return &engineObject;
}
bool DFUEngine_CreateUSB(DfuEngineHandle e, const char*) { Use(e); return false; }
void DFUEngine_Destroy(DfuEngineHandle e) {
  Use(e);
  ++destroys;
  destroyed = true;
}
DfuEventCallback DFUEngine_GetCallback(DfuEngineHandle e) { Use(e); return nullptr; }
void DFUEngine_GetStatus(DfuEngineHandle e, DfuStatusRecord*) { Use(e); }
int32_t DFUEngine_GetUSBDeviceNames(DfuEngineHandle e, char*) { Use(e); return 0; }
void DFUEngine_InitDLL(void) {}
bool DFUEngine_IsDFUFileValid(DfuEngineHandle e, const char* path, char* description,
                              uint32_t* n1, uint32_t* n2, uint32_t* n3) {
  Use(e);
  *n1 = *n2 = *n3 = 0;
  description[0] = '\0';
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int verdict = std::fgetc(f);
  // Cut to the program's 256 bytes, as the real bridge must.
  size_t n = std::fread(description, 1, 255, f);
  description[n] = '\0';
  std::fclose(f);
  return verdict == '1';
}
void DFUEngine_SetCallback(DfuEngineHandle e, DfuEventCallback) { Use(e); }
void DFUEngine_SetTraceLevel(int32_t) {}
bool DFUEngine_StartDownload(DfuEngineHandle e, const char*) { Use(e); return false; }
bool DFUEngine_StartManifest(DfuEngineHandle e) { Use(e); return false; }
bool DFUEngine_StartReconfigure(DfuEngineHandle e, bool, bool, const char*) { Use(e); return false; }
bool DFUEngine_StartUpload(DfuEngineHandle e, const char*) { Use(e); return false; }
