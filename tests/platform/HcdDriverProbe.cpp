// Run by hcd-driver-test.sh once the driver is installed for the scenario in
// KAVI_SCENARIO: checks every answer through CreateFileA and DeviceIoControl.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "HcdChecks.h"
#include "Scenario.h"
#include "UsbTree.h"

namespace {

// The driver, reached the way the program reaches it.
class DriverChannel : public hcdcheck::Channel {
 public:
  bool Opens(const std::string& path) override {
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }
  hcdcheck::Reply Ask(const std::string& path, uint32_t code, const std::vector<uint8_t>& in,
                      uint32_t outSize) override {
    hcdcheck::Reply reply;
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << path << " does not open";
      return reply;
    }
    std::vector<uint8_t> buffer(std::max<size_t>(in.size(), outSize) + 1, 0);
    std::copy(in.begin(), in.end(), buffer.begin());
    DWORD returned = 0;
    reply.ok = DeviceIoControl(h, code, in.empty() ? nullptr : buffer.data(), static_cast<DWORD>(in.size()),
                               buffer.data(), outSize, &returned, nullptr) != FALSE;
    CloseHandle(h);
    EXPECT_LE(returned, outSize) << "reports more than the output buffer holds";
    if (reply.ok) reply.bytes.assign(buffer.begin(), buffer.begin() + std::min<DWORD>(returned, outSize));
    return reply;
  }

 private:
  static HANDLE Open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

TEST(HcdDriver, AnswersMatchTheScenario) {
  const std::string path = scenario::FilePath();
  ASSERT_FALSE(path.empty()) << "KAVI_SCENARIO names the installed scenario";
  usbtree::UsbTree tree;
  std::string error;
  ASSERT_TRUE(usbtree::LoadUsbTreeFile(path, &tree, &error)) << error;
  DriverChannel channel;
  hcdcheck::CheckTree(tree, channel);
}

// Asked for by the driver test when the default scenario is installed.
TEST(HcdDriver, DefaultTreeExactBytes) {
  const char* installed = std::getenv("KAVI_HCD_DEFAULT_TREE");
  if (!installed || std::string(installed) != "1") GTEST_SKIP() << "another scenario is installed";
  DriverChannel channel;
  hcdcheck::CheckDefaultTreeBytes(channel);
}

}  // namespace
