// Checks every answer of the simulated host controller against the tree it
// was given, byte by byte at the published offsets, through a channel that is
// either the request code itself or the installed driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UsbTree.h"

namespace hcdcheck {

struct Reply {
  bool ok = false;             // the request succeeded
  std::vector<uint8_t> bytes;  // the reported number of bytes of the buffer
};

class Channel {
 public:
  virtual ~Channel() = default;
  // Whether the device path ("\\.\HCD0", "\\.\<hub name>") opens.
  virtual bool Opens(const std::string& path) = 0;
  // Sends code on path with `in` as input and room for outSize bytes of
  // output in the same buffer.
  virtual Reply Ask(const std::string& path, uint32_t code, const std::vector<uint8_t>& in,
                    uint32_t outSize) = 0;
};

// Runs every check for the tree; failures are reported through GoogleTest
// with the path, request and port they concern.
void CheckTree(const usbtree::UsbTree& tree, Channel& channel);

// Exact bytes of three answers for the default tree (platform/scenario/
// default.ini): the root hub name, port 1's connection and its tag string.
void CheckDefaultTreeBytes(Channel& channel);

}  // namespace hcdcheck
