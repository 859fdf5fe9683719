/* The answers of the simulated host controller and hub devices to the USB
   hub driver's I/O controls, computed from the tree block. */
#include "HcdRequests.h"

#include <string.h>

/* USB standard descriptor types (wValue's high byte). */
enum { kDeviceDescriptor = 1, kConfigurationDescriptor = 2, kStringDescriptor = 3 };
enum { kHubDescriptorType = 0x29 };

static uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

/* Writes a name answer: ActualLength at lengthAt, the UTF-16 name with its
   NUL at nameAt. A buffer too short for the whole name gets only the fixed
   part, with an empty name, so that the caller learns the size to ask for. */
static HcdResult WriteName(const HcdTree* tree, const HcdHubRecord* hub, uint8_t* buffer,
                           uint32_t outLength, uint32_t lengthAt, uint32_t nameAt,
                           uint32_t* written) {
  /* The answer is the fixed part plus the name and its NUL. For example, nameAt 4 and 5 characters
     give 4 + 2 * 6 = 16 bytes. */
  uint32_t actual = nameAt + 2 * (hub->nameChars + 1);
  /* ActualLength is written in both cases. The callers have already checked that outLength covers
     the fixed part. */
  memcpy(buffer + lengthAt, &actual, 4);
  if (outLength >= actual) {
    memcpy(buffer + nameAt, tree->base + hub->nameOffset, 2 * hub->nameChars);
    memset(buffer + nameAt + 2 * hub->nameChars, 0, 2);
    *written = actual;
  } else {
    memset(buffer + nameAt, 0, 2);
    *written = nameAt + 2;
  }
  return HCD_OK;
}

static HcdResult RootHubName(const HcdTree* tree, HcdTarget target, uint8_t* buffer,
                             uint32_t outLength, uint32_t* written) {
  const HcdHubRecord* hub = &tree->hubs[target.hub];
  /* The fixed struct must fit before anything is written. A hub whose nameChars is 0 refuses the
     request. */
  if (outLength < sizeof(USB_ROOT_HUB_NAME)) return HCD_BUFFER_TOO_SMALL;
  if (hub->nameChars == 0) return HCD_UNSUCCESSFUL;
  return WriteName(tree, hub, buffer, outLength, offsetof(USB_ROOT_HUB_NAME, ActualLength),
                   offsetof(USB_ROOT_HUB_NAME, RootHubName), written);
}

static HcdResult NodeInformation(const HcdTree* tree, HcdTarget target, uint8_t* buffer,
                                 uint32_t outLength, uint32_t* written) {
  const HcdHubRecord* hub = &tree->hubs[target.hub];
  USB_NODE_INFORMATION info;
  if (outLength < sizeof info) return HCD_BUFFER_TOO_SMALL;
  if (hub->nodeFails) return HCD_UNSUCCESSFUL;
  /* Fields not set below stay zero. */
  memset(&info, 0, sizeof info);
  info.NodeType = 0;
  info.HubDescriptor.bDescriptorLength = 9;
  info.HubDescriptor.bDescriptorType = kHubDescriptorType;
  info.HubDescriptor.bNumberOfPorts = hub->portCount;
  info.HubDescriptor.bPowerOnToPowerGood = 50;
  memcpy(buffer, &info, sizeof info);
  *written = sizeof info;
  return HCD_OK;
}

/* The port number at the buffer's start, checked against the hub's ports. */
static HcdResult PortNumber(const HcdTree* tree, HcdTarget target, const uint8_t* buffer,
                            uint32_t inLength, uint32_t* number) {
  /* The port number comes from the first 4 input bytes. Ports count from 1, so 0 and numbers above
     portCount are rejected. */
  if (inLength < 4) return HCD_BUFFER_TOO_SMALL;
  memcpy(number, buffer, 4);
  if (*number == 0 || *number > tree->hubs[target.hub].portCount) return HCD_INVALID_PARAMETER;
  return HCD_OK;
}

static HcdResult ConnectionInformation(const HcdTree* tree, HcdTarget target, uint8_t* buffer,
                                       uint32_t inLength, uint32_t outLength, uint32_t* written) {
  USB_NODE_CONNECTION_INFORMATION info;
  const HcdPortRecord* port;
  uint32_t number;
  HcdResult r;
  if (outLength < sizeof info) return HCD_BUFFER_TOO_SMALL;
  if ((r = PortNumber(tree, target, buffer, inLength, &number)) != HCD_OK) return r;
  memset(&info, 0, sizeof info);
  info.ConnectionIndex = number;
  /* A port with no record still succeeds. It reports connection status 0 and zeros everything
     except ConnectionIndex. */
  port = HcdFindPort(tree, target.hub, number);
  if (port) {
    info.ConnectionStatus = port->status;
    info.DeviceIsHub = port->isHub;
    /* The descriptor, configuration and address are given only for status 1. */
    if (port->status == 1) {
      memcpy(info.DeviceDescriptor, port->deviceDescriptor, sizeof info.DeviceDescriptor);
      info.CurrentConfigurationValue = 1;
      /* Any non-zero address will do; one per port keeps them apart. */
      info.DeviceAddress = (uint16_t)(1 + (port - tree->ports) % 127);
    }
  }
  memcpy(buffer, &info, sizeof info);
  *written = sizeof info;
  return HCD_OK;
}

static HcdResult ConnectionName(const HcdTree* tree, HcdTarget target, uint8_t* buffer,
                                uint32_t inLength, uint32_t outLength, uint32_t* written) {
  const HcdPortRecord* port;
  uint32_t number;
  HcdResult r;
  if (outLength < sizeof(USB_NODE_CONNECTION_NAME)) return HCD_BUFFER_TOO_SMALL;
  if ((r = PortNumber(tree, target, buffer, inLength, &number)) != HCD_OK) return r;
  port = HcdFindPort(tree, target.hub, number);
  /* Only a port that leads to another hub has a name. A child hub with nameChars 0 refuses. */
  if (port && port->childHub != HCD_NONE) {
    const HcdHubRecord* hub = &tree->hubs[port->childHub];
    if (hub->nameChars == 0) return HCD_UNSUCCESSFUL;
    return WriteName(tree, hub, buffer, outLength, offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                     offsetof(USB_NODE_CONNECTION_NAME, NodeName), written);
  }
  /* No hub on the port: an empty name, nothing beyond the fixed part. */
  {
    /* ActualLength equals the fixed size, so a caller sees it needs nothing more. */
    uint32_t actual = sizeof(USB_NODE_CONNECTION_NAME);
    memcpy(buffer + offsetof(USB_NODE_CONNECTION_NAME, ActualLength), &actual, 4);
    memset(buffer + offsetof(USB_NODE_CONNECTION_NAME, NodeName), 0, 2);
    *written = actual;
  }
  return HCD_OK;
}

/* Sends the device on the port a GET_DESCRIPTOR and hands back what it
   returns behind the 12-byte header, at most wLength bytes. */
static HcdResult Descriptor(const HcdTree* tree, HcdTarget target, uint8_t* buffer,
                            uint32_t inLength, uint32_t outLength, uint32_t* written) {
  USB_DESCRIPTOR_REQUEST request;
  const HcdPortRecord* port;
  const uint8_t* bytes = 0;
  uint32_t length = 0, number, n;
  uint8_t type, index;
  HcdResult r;
  /* Input and output both need room for the request header, because the answer goes back behind it
     in the same buffer. */
  if (inLength < sizeof request || outLength < sizeof request) return HCD_BUFFER_TOO_SMALL;
  if ((r = PortNumber(tree, target, buffer, inLength, &number)) != HCD_OK) return r;
  /* The request is copied out before any output is written. The header bytes themselves are never
     overwritten. */
  memcpy(&request, buffer, sizeof request);
  port = HcdFindPort(tree, target.hub, number);
  /* Only a connected port (status 1) answers; a missing port or another status fails like a stall. */
  if (!port || port->status != 1) return HCD_UNSUCCESSFUL;
  type = (uint8_t)(request.wValue >> 8);
  index = (uint8_t)(request.wValue & 0xFF);
  /* Device and configuration descriptors answer only index 0. For strings the index picks the
     descriptor and wIndex the language. */
  if (type == kDeviceDescriptor && index == 0) {
    bytes = port->deviceDescriptor;
    length = sizeof port->deviceDescriptor;
  } else if (type == kConfigurationDescriptor && index == 0) {
    bytes = tree->base + port->configOffset;
    length = port->configLength;
  } else if (type == kStringDescriptor) {
    const HcdStringRecord* s = HcdFindString(tree, port, index, request.wIndex);
    if (s) {
      bytes = tree->base + s->offset;
      length = s->length;
    }
  }
  if (!bytes) return HCD_UNSUCCESSFUL; /* the device stalls */
  /* The reply is the smallest of wLength, the descriptor's length and the room left. For example,
     wLength 255, a 34-byte configuration and outLength 100 give n = 34. */
  n = Min32(Min32(request.wLength, length), outLength - sizeof request);
  memcpy(buffer + sizeof request, bytes, n);
  *written = sizeof request + n;
  return HCD_OK;
}

HcdResult HcdAnswer(const HcdTree* tree, HcdTarget target, uint32_t code, uint8_t* buffer,
                    uint32_t inLength, uint32_t outLength, uint32_t* written) {
  *written = 0;
  /* The hub index is checked once here, so the handlers index hubs without checking again. */
  if (!buffer || target.hub >= tree->header->hubCount) return HCD_INVALID_REQUEST;
  /* A controller answers only the root hub name request; every other code is invalid for it. */
  if (target.isController)
    return code == HCD_IOCTL_GET_ROOT_HUB_NAME
               ? RootHubName(tree, target, buffer, outLength, written)
               : HCD_INVALID_REQUEST;
  switch (code) {
    case HCD_IOCTL_GET_NODE_INFORMATION:
      return NodeInformation(tree, target, buffer, outLength, written);
    case HCD_IOCTL_GET_NODE_CONNECTION_INFORMATION:
      return ConnectionInformation(tree, target, buffer, inLength, outLength, written);
    case HCD_IOCTL_GET_NODE_CONNECTION_NAME:
      return ConnectionName(tree, target, buffer, inLength, outLength, written);
    case HCD_IOCTL_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
      return Descriptor(tree, target, buffer, inLength, outLength, written);
    default:
      return HCD_INVALID_REQUEST;
  }
}
