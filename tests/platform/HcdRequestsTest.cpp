// The simulated host controller's answers, computed by the driver's own
// request code in user mode from the block that hcdtree builds: every
// scenario of the driver test, and exact bytes for the default tree.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "HcdChecks.h"
#include "HcdRequests.h"
#include "HcdTreeBuilder.h"
#include "UsbTree.h"

namespace {

// Answers as the driver would: paths map to the devices it makes.
class BlockChannel : public hcdcheck::Channel {
 public:
  explicit BlockChannel(const usbtree::UsbTree& tree) : block_(hcd::BuildTreeBlock(tree)) {
    ok_ = HcdTreeOpen(&tree_, block_.data(), static_cast<uint32_t>(block_.size())) != 0;
    for (uint32_t i = 0; ok_ && i < tree_.header->hubCount; ++i) {
      const HcdHubRecord& hub = tree_.hubs[i];
      if (hub.controller != HCD_NONE)
        paths_["\\\\.\\HCD" + std::to_string(hub.controller)] = HcdTarget{1, i};
      if (hub.nameChars > 0) paths_["\\\\.\\" + tree.hubs[i].name] = HcdTarget{0, i};
    }
  }
  bool ok() const { return ok_; }
  std::vector<uint8_t>& block() { return block_; }
  bool Opens(const std::string& path) override { return paths_.count(path) != 0; }
  hcdcheck::Reply Ask(const std::string& path, uint32_t code, const std::vector<uint8_t>& in,
                      uint32_t outSize) override {
    hcdcheck::Reply reply;
    auto it = paths_.find(path);
    if (it == paths_.end()) return reply;
    std::vector<uint8_t> buffer(std::max<size_t>(in.size(), outSize) + 1, 0);
    std::copy(in.begin(), in.end(), buffer.begin());
    uint32_t written = 0;
    reply.ok = HcdAnswer(&tree_, it->second, code, buffer.data(), static_cast<uint32_t>(in.size()),
                         outSize, &written) == HCD_OK;
    EXPECT_LE(written, outSize) << "reports more than the output buffer holds";
    if (reply.ok) reply.bytes.assign(buffer.begin(), buffer.begin() + written);
    return reply;
  }

 private:
  std::vector<uint8_t> block_;
  HcdTree tree_{};
  bool ok_ = false;
  std::map<std::string, HcdTarget> paths_;
};

std::string ScenarioPath(const char* name) {
  std::string path = std::string("Z:") + KAVI_HCD_SCENARIO_DIR + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class ScenarioTrees : public ::testing::TestWithParam<const char*> {};

TEST_P(ScenarioTrees, AnswersMatchTheTree) {
  usbtree::UsbTree tree;
  std::string error;
  ASSERT_TRUE(usbtree::LoadUsbTreeFile(ScenarioPath(GetParam()), &tree, &error)) << error;
  BlockChannel channel(tree);
  ASSERT_TRUE(channel.ok()) << "the block does not pass the driver's check";
  hcdcheck::CheckTree(tree, channel);
}

INSTANTIATE_TEST_SUITE_P(Hcd, ScenarioTrees,
                         ::testing::Values("tag-last.ini", "no-tag.ini", "hub-name-fails.ini",
                                           "two-controllers.ini"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(HcdRequests, DefaultTreeExactBytes) {
  BlockChannel ch(usbtree::DefaultUsbTree());
  ASSERT_TRUE(ch.ok());
  hcdcheck::CheckDefaultTreeBytes(ch);
}

// A block that lies about a range must not be used: the driver reads it
// from the registry and trusts nothing in it.
TEST(HcdRequests, DamagedBlocksAreRefused) {
  struct Row {
    const char* name;
    size_t at;  // offset of the 32-bit field to spoil
    uint32_t value;
  };
  const Row rows[] = {
      {"magic", 0, 0x12345678},
      {"version", 4, 2},
      {"size", 8, 1},
      {"hub count", 12, 1000},
      {"port offset", 24, 0xFFFFFFF0},
      {"root hub's controller", 36, 10},
      {"root hub's name offset", 40, 0xFFFFFFFF},
      {"root hub's first port", 48, 7},
  };
  for (const Row& row : rows) {
    BlockChannel ch(usbtree::DefaultUsbTree());
    ASSERT_TRUE(ch.ok());
    std::vector<uint8_t> block = ch.block();
    std::memcpy(block.data() + row.at, &row.value, 4);
    HcdTree tree;
    EXPECT_EQ(0, HcdTreeOpen(&tree, block.data(), static_cast<uint32_t>(block.size()))) << row.name;
  }
  HcdTree tree;
  EXPECT_EQ(0, HcdTreeOpen(&tree, nullptr, 0)) << "no block";
}

}  // namespace
