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
  // "ROOT_HUB0": 4 + 9 * 2 + 2 = 24 bytes.
  hcdcheck::Reply name = ch.Ask("\\\\.\\HCD0", 0x220408, {}, 64);
  ASSERT_TRUE(name.ok);
  const std::vector<uint8_t> expectedName{24, 0, 0, 0, 'R', 0, 'O', 0, 'O', 0, 'T', 0, '_', 0,
                                          'H', 0, 'U', 0, 'B', 0, '0', 0, 0, 0};
  EXPECT_EQ(expectedName, name.bytes);

  std::vector<uint8_t> in(365, 0);
  in[0] = 1;
  hcdcheck::Reply info = ch.Ask("\\\\.\\ROOT_HUB0", 0x22040C, in, 365);
  ASSERT_TRUE(info.ok);
  const std::vector<uint8_t> expectedInfo{
      1, 0, 0, 0,                                                     // ConnectionIndex
      18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x12, 0x0A, 0x01, 0x00, 0x00, 0x01, 1, 2, 0, 1,  // device
      1, 0, 0,                                                        // config value, low speed, hub
      info.bytes.size() > 25 ? info.bytes[25] : uint8_t(0), 0,        // DeviceAddress: any
      0, 0, 0, 0,                                                     // NumberOfOpenPipes
      1, 0, 0, 0};                                                    // DeviceConnected
  EXPECT_EQ(expectedInfo, info.bytes);
  EXPECT_NE(0, info.bytes.size() > 25 ? info.bytes[25] : 0) << "DeviceAddress is non-zero";

  // The tag string, index 3 in 0x0409, asked for with room for 255 bytes.
  std::vector<uint8_t> req(267, 0);
  req[0] = 1;
  req[6] = 3, req[7] = 3;         // wValue 0x0303
  req[8] = 0x09, req[9] = 0x04;   // wIndex 0x0409
  req[10] = 255;                  // wLength
  hcdcheck::Reply str = ch.Ask("\\\\.\\ROOT_HUB0", 0x220410, req, 267);
  ASSERT_TRUE(str.ok);
  const std::string tag = "fw:VRX_0105.xpv psr:VRX_0105.psr";
  ASSERT_EQ(12 + 2 + 2 * tag.size(), str.bytes.size());
  EXPECT_EQ(2 + 2 * tag.size(), str.bytes[12]);
  EXPECT_EQ(3, str.bytes[13]);
  for (size_t i = 0; i < tag.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(tag[i]), str.bytes[14 + 2 * i]) << "char " << i;
    EXPECT_EQ(0, str.bytes[15 + 2 * i]) << "char " << i;
  }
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
