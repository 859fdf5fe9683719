// The walk over host controllers, root hubs, hubs and ports; the levels are
// visible here so that tests can drive each one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "Descriptors.h"
#include "UsbLayouts.h"

namespace usbenum {

// What the walk read for one hub or one port; owns all five (any may be
// null) and is itself one block. FreePortNode releases it.
struct PortNode {
  USB_NODE_INFORMATION* nodeInfo;                   // a hub's 76-byte node information
  char* hubName;                                    // a hub's name, ANSI text
  USB_NODE_CONNECTION_INFORMATION* connectionInfo;  // 365-byte block of the port it hangs on
  uint8_t* configRequest;                           // configuration request block (descriptor at byte 12)
  StringEntry* stringList;                          // the device's strings
};

// Releases the node information, hub name, request block, every string
// entry, the connection information and then the node. Null does nothing.
void FreePortNode(PortNode* node);

// Walks the root hub of an open host controller; the caller closes it.
void WalkHostController(HANDLE controller);

// Walks one hub and everything below it. Takes ownership of all four blocks
// (the last three may be null) and releases them on every path.
void WalkHub(char* hubName, USB_NODE_CONNECTION_INFORMATION* connectionInfo, uint8_t* configRequest,
             StringEntry* stringList);

// Visits ports 1 to portCount of an open hub.
void WalkHubPorts(HANDLE hub, uint8_t portCount);

// The root hub's name as ANSI text in a new block, or null. The caller frees it.
char* QueryRootHubName(HANDLE controller);

// The name of the hub on `port`, as ANSI text in a new block, or null. The
// caller frees it.
char* QueryDownstreamHubName(HANDLE hub, uint32_t port);

// Converts UTF-16 text to the ANSI code page into a new zero-terminated block
// of exactly the size needed, or null. The text ends at its first NUL or
// after maxUnits code units, whichever comes first, so an unterminated name
// is never read past its block. The caller frees the block.
char* WideToAnsiAlloc(const WCHAR* text, size_t maxUnits);

}  // namespace usbenum
