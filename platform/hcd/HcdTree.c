/* Checks the tree block and finds hubs, ports and strings in it. */
#include "HcdTree.h"

/* Whether count records of size bytes from offset lie inside the block. */
static int InBlock(uint32_t size, uint32_t offset, uint32_t count, uint32_t each) {
  /* The sum is computed in 64 bits so it cannot wrap. In 32 bits, offset 0xFFFFFFF0 plus 32 bytes
     would come out small and pass. */
  uint64_t end = (uint64_t)offset + (uint64_t)count * each;
  return end <= size;
}

int HcdTreeOpen(HcdTree* tree, const uint8_t* block, uint32_t size) {
  const HcdTreeHeader* h = (const HcdTreeHeader*)block;
  uint32_t i;
  /* The block must hold at least the 36-byte header and be at most 4 MiB. The header's own size
     field must also equal the given size. */
  if (!block || size < sizeof(HcdTreeHeader) || size > HCD_TREE_MAX_SIZE) return 0;
  if (h->magic != HCD_TREE_MAGIC || h->version != HCD_TREE_VERSION || h->size != size) return 0;
  if (!InBlock(size, h->hubOffset, h->hubCount, sizeof(HcdHubRecord)) ||
      !InBlock(size, h->portOffset, h->portCount, sizeof(HcdPortRecord)) ||
      !InBlock(size, h->stringOffset, h->stringCount, sizeof(HcdStringRecord)))
    return 0;
  /* The pointers are set before the record checks because those loops read through them. When 0 is
     returned, *tree may be partly filled and must not be used. */
  tree->base = block;
  tree->size = size;
  tree->header = h;
  tree->hubs = (const HcdHubRecord*)(block + h->hubOffset);
  tree->ports = (const HcdPortRecord*)(block + h->portOffset);
  tree->strings = (const HcdStringRecord*)(block + h->stringOffset);
  for (i = 0; i < h->hubCount; ++i) {
    const HcdHubRecord* hub = &tree->hubs[i];
    /* A root hub's controller number must be 0 through 9; other hubs carry HCD_NONE. */
    if (hub->controller != HCD_NONE && hub->controller > 9) return 0;
    if (!InBlock(size, hub->nameOffset, hub->nameChars, 2)) return 0;
    /* With portCount as the size and 1 as the record size, this checks that the index range
       firstPort .. firstPort + portRecords lies inside the ports array. */
    if (!InBlock(h->portCount, hub->firstPort, hub->portRecords, 1)) return 0;
  }
  for (i = 0; i < h->portCount; ++i) {
    const HcdPortRecord* port = &tree->ports[i];
    /* A child hub index must name an existing hub record. */
    if (port->childHub != HCD_NONE && port->childHub >= h->hubCount) return 0;
    if (!InBlock(size, port->configOffset, port->configLength, 1)) return 0;
    /* The same index-range check is applied to each port's slice of the strings array. */
    if (!InBlock(h->stringCount, port->firstString, port->stringRecords, 1)) return 0;
  }
  for (i = 0; i < h->stringCount; ++i)
    if (!InBlock(size, tree->strings[i].offset, tree->strings[i].length, 1)) return 0;
  return 1;
}

const HcdPortRecord* HcdFindPort(const HcdTree* tree, uint32_t hub, uint32_t number) {
  const HcdHubRecord* h;
  uint32_t i;
  /* An out-of-range hub gives null rather than a read past the array. */
  if (hub >= tree->header->hubCount) return 0;
  h = &tree->hubs[hub];
  /* The scan is linear over the hub's own slice. A port number with no record gives null, meaning
     nothing is connected. */
  for (i = 0; i < h->portRecords; ++i)
    if (tree->ports[h->firstPort + i].number == number) return &tree->ports[h->firstPort + i];
  return 0;
}

const HcdStringRecord* HcdFindString(const HcdTree* tree, const HcdPortRecord* port,
                                     uint8_t index, uint16_t languageId) {
  const HcdStringRecord* any = 0;
  uint32_t i;
  for (i = 0; i < port->stringRecords; ++i) {
    const HcdStringRecord* s = &tree->strings[port->firstString + i];
    if (s->index != index) continue;
    /* An exact language match returns at once, even when a catch-all entry came earlier. Only the
       first catch-all entry with languageId 0 is kept as the fallback. */
    if (s->languageId == languageId) return s;
    if (s->languageId == 0 && !any) any = s;
  }
  return any;
}
