// Turns the simulated USB tree into the block that the driver reads.
#pragma once

#include <cstdint>
#include <vector>

#include "UsbTree.h"

namespace hcd {

// The whole block: header, hub, port and string records, then the names and
// descriptor bytes they point at (layout in HcdTreeBlob.h).
std::vector<uint8_t> BuildTreeBlock(const usbtree::UsbTree& tree);

}  // namespace hcd
