/* Checks the tree block and finds hubs, ports and strings in it. Plain C
   without the kernel's headers, so that user-mode tests run the same code. */
#ifndef KAVI_HCD_TREE_H
#define KAVI_HCD_TREE_H

#include "HcdTreeBlob.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HcdTree {
  const uint8_t* base; /* the block; not owned */
  uint32_t size;
  const HcdTreeHeader* header;
  const HcdHubRecord* hubs;
  const HcdPortRecord* ports;
  const HcdStringRecord* strings;
} HcdTree;

/* Checks that every record and every range lies inside the block and fills
   *tree. Returns 1 when the block can be used, else 0. */
int HcdTreeOpen(HcdTree* tree, const uint8_t* block, uint32_t size);

/* The record of the given hub's port number, or null when nothing is on it. */
const HcdPortRecord* HcdFindPort(const HcdTree* tree, uint32_t hub, uint32_t number);

/* A string of the port's device: the entry for exactly that language, else
   the one for any language (languageId 0); null when there is neither. */
const HcdStringRecord* HcdFindString(const HcdTree* tree, const HcdPortRecord* port,
                                     uint8_t index, uint16_t languageId);

#ifdef __cplusplus
}
#endif

#endif
