// Test hooks of the recording engine, a test-only DFUEngine.dll that records
// every call the bridge makes on the engine's classes, in order.
#pragma once

#include "DFUEngine.h"

#ifdef DFUENGINE_BUILD
#define FAKEENGINE_API extern "C" __declspec(dllexport)
#else
#define FAKEENGINE_API extern "C" __declspec(dllimport)
#endif

// The calls recorded since the last reset, comma-separated ("GetOperation,...").
FAKEENGINE_API const char* FakeEngine_Calls();
FAKEENGINE_API void FakeEngine_Reset();
// Adds an entry of the test's own (e.g. the client function's call).
FAKEENGINE_API void FakeEngine_Record(const char* entry);
// The receiver registered with an engine, or null.
FAKEENGINE_API DFUEngine::Callback* FakeEngine_Registered(const DFUEngine* engine);
// The status GetStatus hands out and SetCallback may notify with.
FAKEENGINE_API void FakeEngine_SetStatus(const DFUEngine::Status* status);
// Nonzero: SetCallback sends OnNotify to the new receiver before it returns.
FAKEENGINE_API void FakeEngine_NotifyDuringSetCallback(int enable);
// The member named here ("DFUEngine()", "CreateUSB", "GetOperation", ...)
// records "throw <member>" and throws a std::runtime_error when it is next
// called, and each time after; null or "" turns this off.
FAKEENGINE_API void FakeEngine_ThrowFrom(const char* member);
