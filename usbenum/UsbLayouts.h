// Byte layouts of the USB hub driver's I/O control buffers and the standard
// descriptor offsets the enumeration reads. Little-endian, byte-packed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbenum {

// I/O control codes: device type FILE_DEVICE_USB (0x22), buffered, any access.
// 0x220408 asks a host controller for its root hub's name and a hub for its
// node information: the driver tells them apart by the handle.
constexpr uint32_t kIoctlGetRootHubName = 0x220408;
constexpr uint32_t kIoctlGetNodeInformation = 0x220408;
constexpr uint32_t kIoctlGetNodeConnectionInformation = 0x22040C;
constexpr uint32_t kIoctlGetDescriptorFromNodeConnection = 0x220410;
constexpr uint32_t kIoctlGetNodeConnectionName = 0x220414;

// Standard descriptor types and the fields read from them.
constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kConfigurationDescriptorType = 2;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint8_t kInterfaceDescriptorType = 4;
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kDeviceIManufacturer = 14;
constexpr size_t kDeviceIProduct = 15;
constexpr size_t kDeviceISerialNumber = 16;
constexpr size_t kConfigurationSize = 9;          // the configuration entry itself
constexpr size_t kConfigWTotalLength = 2;
constexpr size_t kConfigIConfiguration = 6;
constexpr size_t kInterfaceIInterface = 8;
constexpr uint8_t kInterfaceSize = 9;
constexpr uint8_t kInterfaceSizeWithAssociation = 11;
constexpr uint16_t kMaxStringRequest = 255;       // wLength of every string request

constexpr uint32_t kDeviceConnected = 1;          // USB_CONNECTION_STATUS

#pragma pack(push, 1)

// Header of a descriptor request; the descriptor follows at Data.
struct USB_DESCRIPTOR_REQUEST {
  uint32_t ConnectionIndex;
  uint8_t bmRequest;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
  uint8_t Data[1];
};
constexpr size_t kDescriptorRequestHeader = 12;
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, ConnectionIndex) == 0, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, bmRequest) == 4, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, bRequest) == 5, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, wValue) == 6, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, wIndex) == 8, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, wLength) == 10, "layout");
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, Data) == kDescriptorRequestHeader, "layout");

// Fixed part of the root hub name answer; the UTF-16 name follows.
struct USB_ROOT_HUB_NAME {
  uint32_t ActualLength;
  uint16_t RootHubName[1];
};
constexpr size_t kRootHubNameFixed = 6;
static_assert(sizeof(USB_ROOT_HUB_NAME) == kRootHubNameFixed, "layout");
static_assert(offsetof(USB_ROOT_HUB_NAME, RootHubName) == 4, "layout");

// Fixed part of the downstream hub name request; the UTF-16 name follows.
struct USB_NODE_CONNECTION_NAME {
  uint32_t ConnectionIndex;
  uint32_t ActualLength;
  uint16_t NodeName[1];
};
constexpr size_t kNodeConnectionNameFixed = 10;
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == kNodeConnectionNameFixed, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_NAME, ActualLength) == 4, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_NAME, NodeName) == 8, "layout");

struct USB_HUB_DESCRIPTOR {
  uint8_t bDescriptorLength;
  uint8_t bDescriptorType;
  uint8_t bNumberOfPorts;
  uint16_t wHubCharacteristics;
  uint8_t bPowerOnToPowerGood;
  uint8_t bHubControlCurrent;
  uint8_t bRemoveAndPowerMask[64];
};
static_assert(sizeof(USB_HUB_DESCRIPTOR) == 71, "layout");

struct USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  uint8_t HubIsBusPowered;
};

struct USB_NODE_INFORMATION {
  uint32_t NodeType;
  USB_HUB_INFORMATION HubInformation;
};
static_assert(sizeof(USB_NODE_INFORMATION) == 76, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.bDescriptorLength) == 4, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.bNumberOfPorts) == 6, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.wHubCharacteristics) == 7, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.bPowerOnToPowerGood) == 9, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.bHubControlCurrent) == 10, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubDescriptor.bRemoveAndPowerMask) == 11, "layout");
static_assert(offsetof(USB_NODE_INFORMATION, HubInformation.HubIsBusPowered) == 75, "layout");

struct USB_PIPE_INFO {
  uint8_t EndpointDescriptor[7];
  uint32_t ScheduleOffset;
};
static_assert(sizeof(USB_PIPE_INFO) == 11, "layout");

// Fixed part of the connection information; the request asks for room for
// 30 pipes behind it (kConnectionInformationRequest bytes in all).
struct USB_NODE_CONNECTION_INFORMATION {
  uint32_t ConnectionIndex;
  uint8_t DeviceDescriptor[kDeviceDescriptorSize];
  uint8_t CurrentConfigurationValue;
  uint8_t LowSpeed;
  uint8_t DeviceIsHub;
  uint16_t DeviceAddress;
  uint32_t NumberOfOpenPipes;
  uint32_t ConnectionStatus;
  USB_PIPE_INFO PipeList[30];
};
constexpr size_t kConnectionInformationFixed = 35;
constexpr size_t kConnectionInformationRequest = 365;
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == kConnectionInformationRequest, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) == 4, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue) == 22, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, LowSpeed) == 23, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == 24, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceAddress) == 25, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, NumberOfOpenPipes) == 27, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == 31, "layout");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList) == kConnectionInformationFixed, "layout");

#pragma pack(pop)

}  // namespace usbenum
