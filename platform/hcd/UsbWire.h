/* Byte layouts of the USB hub driver's I/O controls as the simulated host
   controller answers them: little-endian, packed, checked at compile time. */
#ifndef KAVI_HCD_USB_WIRE_H
#define KAVI_HCD_USB_WIRE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HCD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define HCD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Device type 0x22, buffered, any access. 0x220408 is the root hub name on a
   controller and the node information on a hub. */
#define HCD_IOCTL_GET_ROOT_HUB_NAME 0x220408u
#define HCD_IOCTL_GET_NODE_INFORMATION 0x220408u
#define HCD_IOCTL_GET_NODE_CONNECTION_INFORMATION 0x22040Cu
#define HCD_IOCTL_GET_DESCRIPTOR_FROM_NODE_CONNECTION 0x220410u
#define HCD_IOCTL_GET_NODE_CONNECTION_NAME 0x220414u

#pragma pack(push, 1)

typedef struct USB_ROOT_HUB_NAME {
  uint32_t ActualLength; /* bytes of the whole structure, name and NUL included */
  uint16_t RootHubName[1];
} USB_ROOT_HUB_NAME;
HCD_STATIC_ASSERT(sizeof(USB_ROOT_HUB_NAME) == 6, "root hub name fixed part");
HCD_STATIC_ASSERT(offsetof(USB_ROOT_HUB_NAME, RootHubName) == 4, "RootHubName");

typedef struct USB_NODE_CONNECTION_NAME {
  uint32_t ConnectionIndex;
  uint32_t ActualLength;
  uint16_t NodeName[1];
} USB_NODE_CONNECTION_NAME;
HCD_STATIC_ASSERT(sizeof(USB_NODE_CONNECTION_NAME) == 10, "connection name fixed part");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_NAME, ActualLength) == 4, "ActualLength");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_NAME, NodeName) == 8, "NodeName");

typedef struct USB_HUB_DESCRIPTOR {
  uint8_t bDescriptorLength;
  uint8_t bDescriptorType;
  uint8_t bNumberOfPorts;
  uint16_t wHubCharacteristics;
  uint8_t bPowerOnToPowerGood;
  uint8_t bHubControlCurrent;
  uint8_t bRemoveAndPowerMask[64];
} USB_HUB_DESCRIPTOR;
HCD_STATIC_ASSERT(sizeof(USB_HUB_DESCRIPTOR) == 71, "hub descriptor");

typedef struct USB_NODE_INFORMATION {
  uint32_t NodeType; /* 0: a hub */
  USB_HUB_DESCRIPTOR HubDescriptor; /* first field of HubInformation */
  uint8_t HubIsBusPowered;
} USB_NODE_INFORMATION;
HCD_STATIC_ASSERT(sizeof(USB_NODE_INFORMATION) == 76, "node information");
HCD_STATIC_ASSERT(offsetof(USB_NODE_INFORMATION, HubDescriptor) + 2 == 6, "bNumberOfPorts at 6");
HCD_STATIC_ASSERT(offsetof(USB_NODE_INFORMATION, HubIsBusPowered) == 75, "HubIsBusPowered");

/* The fixed part; the pipe list (11 bytes an entry) follows it. */
typedef struct USB_NODE_CONNECTION_INFORMATION {
  uint32_t ConnectionIndex;
  uint8_t DeviceDescriptor[18];
  uint8_t CurrentConfigurationValue;
  uint8_t LowSpeed;
  uint8_t DeviceIsHub;
  uint16_t DeviceAddress;
  uint32_t NumberOfOpenPipes;
  uint32_t ConnectionStatus; /* 1: DeviceConnected */
} USB_NODE_CONNECTION_INFORMATION;
HCD_STATIC_ASSERT(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35, "connection information");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) == 4, "DeviceDescriptor");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue) == 22, "CurrentConfigurationValue");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == 24, "DeviceIsHub");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceAddress) == 25, "DeviceAddress");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, NumberOfOpenPipes) == 27, "NumberOfOpenPipes");
HCD_STATIC_ASSERT(offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == 31, "ConnectionStatus");

/* Header of a descriptor request; the descriptor's bytes follow it. */
typedef struct USB_DESCRIPTOR_REQUEST {
  uint32_t ConnectionIndex;
  uint8_t bmRequest;
  uint8_t bRequest;
  uint16_t wValue; /* type in the high byte, index in the low byte */
  uint16_t wIndex; /* language id of a string */
  uint16_t wLength;
} USB_DESCRIPTOR_REQUEST;
HCD_STATIC_ASSERT(sizeof(USB_DESCRIPTOR_REQUEST) == 12, "descriptor request header");
HCD_STATIC_ASSERT(offsetof(USB_DESCRIPTOR_REQUEST, wValue) == 6, "wValue");
HCD_STATIC_ASSERT(offsetof(USB_DESCRIPTOR_REQUEST, wIndex) == 8, "wIndex");
HCD_STATIC_ASSERT(offsetof(USB_DESCRIPTOR_REQUEST, wLength) == 10, "wLength");

#pragma pack(pop)

#endif
