// Host controllers \\.\HCD0 to \\.\HCD9, their root hubs and every hub and
// port below, depth first, through the USB hub driver's I/O controls.
#include "TopologyWalk.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "DeviceIo.h"
#include "enum.h"

namespace usbenum {
namespace {

// HCD0 through HCD9 are probed. A number with no controller simply fails to open and is skipped.
constexpr int kControllerCount = 10;
// sizeof counts the terminator, so this is 5 bytes for 4 characters.
const char kDevicePrefix[] = "\\\\.\\";  // "\\.\" before a hub's name

// Closes an open device handle when it goes out of scope, unless closed before.
class DeviceHandle {
 public:
  explicit DeviceHandle(HANDLE h) : handle_(h) {}
  ~DeviceHandle() { Close(); }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (IsOpen()) CloseDevice(handle_);
    // Resetting the handle means the destructor does nothing after an explicit Close, so no handle
    // is closed twice.
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// PortNodeOwner frees the node and every block it references when it leaves scope, so each early
// return in WalkHub and WalkHubPorts cleans up.
struct PortNodeRelease {
  void operator()(PortNode* node) const { FreePortNode(node); }
};
using PortNodeOwner = std::unique_ptr<PortNode, PortNodeRelease>;

struct BlockRelease {
  void operator()(void* block) const { FreeBlock(block); }
};
using BlockOwner = std::unique_ptr<void, BlockRelease>;

// Frees the five references of a node, not the node itself.
void ReleaseContents(PortNode* node) {
  FreeBlock(node->nodeInfo);
  FreeBlock(node->hubName);
  FreeBlock(node->configRequest);
  FreeStringList(node->stringList);
  FreeBlock(node->connectionInfo);
}

// A node block holding `contents`; null when it cannot be allocated, and then
// the contents have been released.
PortNodeOwner MakePortNode(PortNode contents) {
  PortNode* node = static_cast<PortNode*>(AllocBlock(sizeof(PortNode)));
  if (!node) {
    // On failure the contents are released here, so a caller that passed ownership in never has to
    // free them itself.
    ReleaseContents(&contents);
    return nullptr;
  }
  *node = contents;
  return PortNodeOwner(node);
}

void ScanNode(const PortNode& node) {
  // The configuration descriptor begins after the 12-byte request header.
  if (node.configRequest) ScanConfigurationDescriptor(node.configRequest + kDescriptorRequestHeader, node.stringList);
}

// The name at `offset` of a name block of `size` bytes, as a new ANSI block.
char* NameFromBlock(const uint8_t* block, size_t size, size_t offset) {
  // The unit limit comes from the block size, so a name without a terminator stops at the block's
  // end.
  return WideToAnsiAlloc(reinterpret_cast<const WCHAR*>(block + offset), (size - offset) / sizeof(WCHAR));
}

}  // namespace

void FreePortNode(PortNode* node) {
  if (!node) return;
  ReleaseContents(node);
  FreeBlock(node);
}

char* WideToAnsiAlloc(const WCHAR* text, size_t maxUnits) {
  size_t units = 0;
  while (units < maxUnits && text[units] != 0) ++units;
  // The count excludes the terminator; the zero-filled block supplies it, so
  // the result is what a conversion of the terminated text would give.
  size_t size = 1;
  if (units > 0) {
    // The first call only measures the converted length. A failed measure yields null before
    // anything is allocated.
    int measured = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (measured <= 0) return nullptr;
    size += static_cast<size_t>(measured);
  }
  char* block = static_cast<char*>(AllocBlock(size));
  // With no units the one zero-filled byte is returned as an empty string.
  if (!block || units == 0) return block;
  if (WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), block, static_cast<int>(size - 1), nullptr,
                          nullptr) == 0) {
    FreeBlock(block);
    return nullptr;
  }
  return block;
}

char* QueryRootHubName(HANDLE controller) {
  USB_ROOT_HUB_NAME fixed = {};
  DWORD returned = 0;
  // The first call uses only the fixed part to learn ActualLength. A length no larger than that
  // part leaves no room for name text and gives null.
  if (!SendRequest(controller, kIoctlGetRootHubName, nullptr, 0, &fixed, kRootHubNameFixed, &returned)) return nullptr;
  const uint32_t length = fixed.ActualLength;
  if (length <= kRootHubNameFixed) return nullptr;
  BlockOwner block(AllocBlock(length));
  if (!block) return nullptr;
  // BlockOwner frees the reply on every path, including success, because NameFromBlock copies the
  // name into a new block.
  if (!SendRequest(controller, kIoctlGetRootHubName, nullptr, 0, block.get(), length, &returned)) return nullptr;
  return NameFromBlock(static_cast<const uint8_t*>(block.get()), length, offsetof(USB_ROOT_HUB_NAME, RootHubName));
}

char* QueryDownstreamHubName(HANDLE hub, uint32_t port) {
  USB_NODE_CONNECTION_NAME fixed = {};
  fixed.ConnectionIndex = port;
  DWORD returned = 0;
  if (!SendRequest(hub, kIoctlGetNodeConnectionName, &fixed, kNodeConnectionNameFixed, &fixed,
                   kNodeConnectionNameFixed, &returned))
    return nullptr;
  const uint32_t length = fixed.ActualLength;
  if (length <= kNodeConnectionNameFixed) return nullptr;
  BlockOwner block(AllocBlock(length));
  if (!block) return nullptr;
  // The new block must name the port again, because the hub reads the connection index from the
  // input it is sent.
  static_cast<USB_NODE_CONNECTION_NAME*>(block.get())->ConnectionIndex = port;
  if (!SendRequest(hub, kIoctlGetNodeConnectionName, block.get(), length, block.get(), length, &returned))
    return nullptr;
  return NameFromBlock(static_cast<const uint8_t*>(block.get()), length,
                       offsetof(USB_NODE_CONNECTION_NAME, NodeName));
}

void WalkHub(char* hubName, USB_NODE_CONNECTION_INFORMATION* connectionInfo, uint8_t* configRequest,
             StringEntry* stringList) {
  // The node takes the four passed blocks at once, so every return below frees them along with the
  // node.
  PortNodeOwner node = MakePortNode({nullptr, hubName, connectionInfo, configRequest, stringList});
  if (!node) return;
  node->nodeInfo = static_cast<USB_NODE_INFORMATION*>(AllocBlock(sizeof(USB_NODE_INFORMATION)));
  if (!node->nodeInfo) return;

  const size_t nameLength = std::strlen(hubName);
  // The size covers the 4-character prefix, the name and one terminator. For example, ROOT_HUB0
  // has 9 characters and needs 14 bytes for \\.\ROOT_HUB0.
  char* path = static_cast<char*>(AllocBlock(nameLength + sizeof kDevicePrefix));
  if (!path) return;
  std::memcpy(path, kDevicePrefix, sizeof kDevicePrefix - 1);
  std::memcpy(path + sizeof kDevicePrefix - 1, hubName, nameLength + 1);
  DeviceHandle handle(OpenDevicePath(path));
  FreeBlock(path);
  if (!handle.IsOpen()) return;

  DWORD returned = 0;
  if (!SendRequest(handle.Get(), kIoctlGetNodeInformation, node->nodeInfo, sizeof(USB_NODE_INFORMATION),
                   node->nodeInfo, sizeof(USB_NODE_INFORMATION), &returned))
    return;
  // The ports are walked depth first: every downstream hub's subtree is finished before this hub's
  // own node is scanned.
  WalkHubPorts(handle.Get(), node->nodeInfo->HubInformation.HubDescriptor.bNumberOfPorts);
  // The hub's own configuration string comes after everything below it.
  handle.Close();
  ScanNode(*node);
}

void WalkHubPorts(HANDLE hub, uint8_t portCount) {
  for (uint32_t port = 1; port <= portCount; ++port) {
    // Each port gets its own block, which passes to WalkHub or to a port node, or is freed when
    // the query fails.
    auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION*>(AllocBlock(kConnectionInformationRequest));
    if (!info) return;
    info->ConnectionIndex = port;
    DWORD returned = 0;
    if (!SendRequest(hub, kIoctlGetNodeConnectionInformation, info, kConnectionInformationRequest, info,
                     kConnectionInformationRequest, &returned)) {
      FreeBlock(info);
      // A port whose query fails is skipped and the remaining ports are still walked.
      continue;
    }
    uint8_t* configRequest = nullptr;
    StringEntry* strings = nullptr;
    // Only a connected device is read. Otherwise configRequest stays null, and ScanNode then skips
    // the port.
    if (info->ConnectionStatus == kDeviceConnected) configRequest = ReadConfigurationDescriptor(hub, port, 0);
    if (configRequest && DeviceHasStrings(info->DeviceDescriptor, configRequest + kDescriptorRequestHeader))
      strings = ReadDeviceStrings(hub, port, info->DeviceDescriptor, configRequest + kDescriptorRequestHeader);

    // A hub whose name cannot be read falls through and is kept as a plain port node, so its
    // descriptors are still scanned and freed.
    if (info->DeviceIsHub) {
      if (char* name = QueryDownstreamHubName(hub, port)) {
        WalkHub(name, info, configRequest, strings);
        // WalkHub now owns info, the configuration block and the strings, so they must not be
        // freed here.
        continue;
      }
    }
    PortNodeOwner node = MakePortNode({nullptr, nullptr, info, configRequest, strings});
    // When the node cannot be made, MakePortNode has already freed what was passed in, and the
    // remaining ports are not walked.
    if (!node) return;
    ScanNode(*node);
  }
}

void WalkHostController(HANDLE controller) {
  // A root hub has no connection information, configuration or strings, so its node holds only its
  // name and the node information.
  if (char* name = QueryRootHubName(controller)) WalkHub(name, nullptr, nullptr, nullptr);
}

}  // namespace usbenum

void ScanUsbControllers() {
  for (int i = 0; i < usbenum::kControllerCount; ++i) {
    char path[16];
    // The longest path, \\.\HCD9, takes 8 characters plus a terminator, well within 16 bytes.
    std::snprintf(path, sizeof path, "\\\\.\\HCD%d", i);
    usbenum::DeviceHandle controller(usbenum::OpenDevicePath(path));
    // The controller handle closes at the end of each pass, after its whole tree has been walked.
    if (controller.IsOpen()) usbenum::WalkHostController(controller.Get());
  }
}
