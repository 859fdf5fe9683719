// Benchmark, not a timed test: a large tree (10 controllers, hubs five deep,
// 127 devices, strings in three languages). Prints the scan time and the
// driver requests made beside the number the tree needs, which must agree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ScanFixture.h"

namespace {

const uint16_t kLanguages[] = {0x0409, 0x0411, 0x0404};

usbtree::UsbPort DevicePort(const std::string& path, unsigned number, unsigned serial) {
  usbtree::UsbPort p;
  p.number = number;
  p.path = path;
  p.productId = static_cast<uint16_t>(serial);
  p.iManufacturer = 1;
  p.iProduct = 2;
  p.iSerialNumber = 3;
  p.iConfiguration = 4;
  p.interfaces = {5, 0};
  p.languages.assign(std::begin(kLanguages), std::end(kLanguages));
  p.strings = {{1, 0, u"Tarn Wick"}, {2, 0, u"Device"}, {3, 0, u"SN" + usbtree::Utf8ToUtf16(std::to_string(serial))},
               {4, 0, u"config"}, {5, 0, u"interface"}};
  // One language differs, so that each string is really asked in every one.
  p.strings.push_back({4, 0x0411, u"\u8A2D\u5B9A"});
  return p;
}

// Ten root hubs of 7 ports; on port 7 of each a chain of hubs five deep
// (4 ports each); devices fill the free ports in walk order until 127.
usbtree::UsbTree LargeTree(std::string* lastDevice) {
  usbtree::UsbTree tree;
  unsigned devices = 0;
  for (unsigned c = 0; c < 10; ++c) {
    int hub = static_cast<int>(tree.hubs.size());
    tree.controllers.push_back({c, hub});
    tree.hubs.push_back({"C" + std::to_string(c), "ROOT_HUB" + std::to_string(c), 7, false, {}});
    for (int depth = 0; depth <= 5; ++depth) {
      const usbtree::UsbHub current = tree.hubs[hub];
      const unsigned last = current.portCount;
      for (unsigned p = 1; p < last && devices < 127; ++p) {
        tree.hubs[hub].ports.push_back(DevicePort(current.path + "." + std::to_string(p), p, ++devices));
        *lastDevice = tree.hubs[hub].ports.back().path;
      }
      if (depth == 5) break;
      usbtree::UsbPort hubPort;
      hubPort.number = last;
      hubPort.path = current.path + "." + std::to_string(last);
      hubPort.isHub = true;
      hubPort.hub = static_cast<int>(tree.hubs.size());
      tree.hubs[hub].ports.push_back(hubPort);
      tree.hubs.push_back({hubPort.path, "HUB_" + hubPort.path, 4, false, {}});
      hub = hubPort.hub;
    }
  }
  return tree;
}

TEST(ScanBenchmark, LargeTreeMakesExactlyTheRequiredRequests) {
  std::string lastDevice;
  usbtree::UsbTree tree = LargeTree(&lastDevice);
  size_t deviceCount = 0;
  for (const usbtree::UsbHub& h : tree.hubs)
    for (const usbtree::UsbPort& p : h.ports) deviceCount += !p.isHub;
  ASSERT_EQ(deviceCount, 127u);

  // Tag the device the walk reaches last; its text must be what remains.
  for (usbtree::UsbHub& h : tree.hubs)
    for (usbtree::UsbPort& p : h.ports)
      if (p.path == lastDevice) p.strings.insert(p.strings.begin(), {4, 0x0404, u"fw:big.xpv psr:big.psr"});

  usbsim::UsbSim sim(tree);
  const int scans = 20;
  usbtest::ScanResult r;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < scans; ++i) r = usbtest::RunScan(sim);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  const size_t required = usbsim::RequiredRequests(tree);
  std::printf("large tree: %zu controllers, %zu hubs (five below each root), %zu devices, 3 languages\n",
              tree.controllers.size(), tree.hubs.size(), deviceCount);
  std::printf("scan time %.2f ms (mean of %d scans); driver requests %zu, required by the tree %zu; opens %zu\n",
              ms / scans, scans, r.requests.size(), required, r.opens);
  EXPECT_EQ(r.requests.size(), required) << "no request more, none fewer, than the tree needs";
  EXPECT_EQ(r.tag, "FW:BIG.XPV PSR:BIG.PSR") << "last device " << lastDevice;
  EXPECT_EQ(r.maxHandles, 7u) << "a controller, its root hub and five hubs below";
  EXPECT_EQ(r.problems, "");
}

}  // namespace
