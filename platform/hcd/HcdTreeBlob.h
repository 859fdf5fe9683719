/* The simulated USB tree as the driver reads it: one binary block that the
   hcdtree tool writes into the service's Parameters key (value "Tree").
   Every offset counts from the block's first byte; all numbers little-endian. */
#ifndef KAVI_HCD_TREE_BLOB_H
#define KAVI_HCD_TREE_BLOB_H

#include <stdint.h>

#include "UsbWire.h"

#define HCD_TREE_MAGIC 0x4443484Bu /* "KHCD" */
#define HCD_TREE_VERSION 1u
#define HCD_NONE 0xFFFFFFFFu
#define HCD_TREE_MAX_SIZE (4u * 1024u * 1024u)

#pragma pack(push, 1)

typedef struct HcdTreeHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t size; /* of the whole block */
  uint32_t hubCount, hubOffset;       /* HcdHubRecord[] */
  uint32_t portCount, portOffset;     /* HcdPortRecord[] */
  uint32_t stringCount, stringOffset; /* HcdStringRecord[] */
} HcdTreeHeader;
HCD_STATIC_ASSERT(sizeof(HcdTreeHeader) == 36, "tree header");

typedef struct HcdHubRecord {
  uint32_t controller;  /* n of \\.\HCD<n> for a root hub, else HCD_NONE */
  uint32_t nameOffset;  /* UTF-16 name, no NUL */
  uint32_t nameChars;   /* 0: the name request for this hub fails */
  uint32_t firstPort;   /* its ports with something on them, ascending */
  uint32_t portRecords;
  uint8_t portCount;    /* bNumberOfPorts */
  uint8_t nodeFails;    /* 1: the node information request fails */
  uint8_t reserved[2];
} HcdHubRecord;
HCD_STATIC_ASSERT(sizeof(HcdHubRecord) == 24, "hub record");

typedef struct HcdPortRecord {
  uint32_t number;     /* from 1 */
  uint32_t status;     /* ConnectionStatus */
  uint32_t childHub;   /* hub record of the hub on this port, or HCD_NONE */
  uint8_t isHub;       /* DeviceIsHub */
  uint8_t reserved;
  uint8_t deviceDescriptor[18];
  uint32_t configOffset, configLength; /* the whole configuration descriptor */
  uint32_t firstString, stringRecords;
} HcdPortRecord;
HCD_STATIC_ASSERT(sizeof(HcdPortRecord) == 48, "port record");

/* One string descriptor of a device. Index 0 is the language list. A
   languageId of 0 answers for any language without an entry of its own. */
typedef struct HcdStringRecord {
  uint8_t index;
  uint8_t reserved;
  uint16_t languageId;
  uint32_t offset, length; /* the descriptor's bytes */
} HcdStringRecord;
HCD_STATIC_ASSERT(sizeof(HcdStringRecord) == 12, "string record");

#pragma pack(pop)

#endif
