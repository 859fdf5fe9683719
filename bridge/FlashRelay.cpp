// FlashRelay.dll: flat C exports over the DFU engine's classes (engine handle,
// devices, file check, phase starts, trace level) and the entry routine.
#include "FlashRelay.h"

#include <windows.h>

#include "CatchAll.h"
#include "DFUEngine.h"
#include "TextConvert.h"
#include "Trace.h"

using flashrelay::CatchAll;
using flashrelay::kOutputTextBytes;
using flashrelay::kWideBufferChars;
using flashrelay::WidenInput;
using flashrelay::WriteOutputText;

namespace {

// Written only by DFUEngine_SetTraceLevel; nothing reads it.
int32_t traceLevel = 0;

const char kAttachText[] = "FlashRelay.dll : Enter DLL_PROCESS_ATTACH, DLL attached.  ***** ";
const char kDetachText[] = "FlashRelay.dll : Enter DLL_PROCESS_DETACH : DLL detached.  ***** ";

DFUEngine* AsEngine(DfuEngineHandle handle) { return static_cast<DFUEngine*>(handle); }

}  // namespace

extern "C" {

// Null when no engine can be made (no memory, or its constructor throws).
DfuEngineHandle DFUEngine_Create(void) {
  return CatchAll<DfuEngineHandle>(nullptr, [] { return new DFUEngine(); });
}

void DFUEngine_Destroy(DfuEngineHandle engine) {
  CatchAll([engine] { delete AsEngine(engine); });
}

// The text exports refuse a name or path that does not fit the wide buffer
// without calling the engine: a cut path could name another, existing file.
bool DFUEngine_CreateUSB(DfuEngineHandle engine, const char* deviceName) {
  return CatchAll(false, [&] {
    wchar_t wide[kWideBufferChars];
    return engine && WidenInput(deviceName, wide) && AsEngine(engine)->CreateUSB(wide);
  });
}

bool DFUEngine_StartReconfigure(DfuEngineHandle engine, bool first, bool second, const char* path) {
  return CatchAll(false, [&] {
    wchar_t wide[kWideBufferChars];
    return engine && WidenInput(path, wide) && AsEngine(engine)->StartReconfigure(first, second, wide);
  });
}

bool DFUEngine_StartDownload(DfuEngineHandle engine, const char* path) {
  return CatchAll(false, [&] {
    wchar_t wide[kWideBufferChars];
    return engine && WidenInput(path, wide) && AsEngine(engine)->StartDownload(wide);
  });
}

bool DFUEngine_StartUpload(DfuEngineHandle engine, const char* path) {
  return CatchAll(false, [&] {
    wchar_t wide[kWideBufferChars];
    return engine && WidenInput(path, wide) && AsEngine(engine)->StartUpload(wide);
  });
}

bool DFUEngine_StartManifest(DfuEngineHandle engine) {
  return CatchAll(false, [engine] { return engine && AsEngine(engine)->StartManifest(); });
}

void DFUEngine_InitDLL(void) {
  CatchAll([] { DFUEngine::InitDLL(); });
}

void DFUEngine_SetTraceLevel(int32_t level) { traceLevel = level; }

// The handle is not used: the engine lists devices without an engine object.
// Writes at most DeviceNameListSlots names; returns how many it wrote.
int32_t DFUEngine_GetUSBDeviceNames(DfuEngineHandle, char* nameList) {
  int32_t count = 0;
  CatchAll([&] {
    CStringListX names;
    DFUEngine::GetUSBDeviceNames(names);
    if (!nameList) return;
    CStringListX::POSITION pos = names.GetHeadPosition();
    while (pos && count < DeviceNameListSlots) {
      CStringX name(names.GetNext(pos));
      WriteOutputText(name, nameList + DeviceNameSlotSize * count);
      ++count;
    }
  });
  return count;
}

// The handle is not used. Every non-null output is written whatever the
// verdict; a path that does not fit, or an engine that throws, gives the
// outputs of an invalid file: the empty description and zero numbers.
bool DFUEngine_IsDFUFileValid(DfuEngineHandle, const char* path, char* description,
                              uint32_t* number1, uint32_t* number2, uint32_t* number3) {
  static_assert(int(kOutputTextBytes) == int(DeviceNameSlotSize), "a name slot is one output text");
  unsigned n1 = 0, n2 = 0, n3 = 0;
  bool valid = false;
  const bool checked = CatchAll(false, [&] {
    wchar_t wide[kWideBufferChars];
    if (!WidenInput(path, wide)) return false;
    CStringX text;
    valid = DFUEngine::IsDFUFileValid(wide, text, n1, n2, n3);
    if (description) WriteOutputText(text, description);
    return true;
  });
  if (!checked) {
    valid = false;
    n1 = n2 = n3 = 0;
    if (description) description[0] = '\0';
  }
  if (number1) *number1 = n1;
  if (number2) *number2 = n2;
  if (number3) *number3 = n3;
  return valid;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) flashrelay::TraceMessage(kAttachText);
  if (reason == DLL_PROCESS_DETACH) flashrelay::TraceMessage(kDetachText);
  return TRUE;
}
