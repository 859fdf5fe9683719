// Checks that the scenario text becomes the USB tree the README describes,
// and that the modelled devices answer with the standard descriptor bytes.
#include "UsbTree.h"

#include <gtest/gtest.h>

using namespace usbtree;

namespace {

// This text exercises a comment line, CRLF line ends, spaces around '=', a lower-case section
// name, controllers listed out of order, a hub below a port, a language-specific string beside a
// general one, a quoted value, a port past the hub's count and an empty hub name.
const char kTwoControllers[] =
    "; a comment\n"
    "[USB]\r\nControllers = 3, 1\r\n"
    "[hub c1]\nPorts=6\n"
    "[Port C1.2]\nIsHub=1\nConfiguration=4\nString4=hub tag\n"
    "[Hub C1.2]\nName=MyHub\nPorts=2\nNodeFails=1\n"
    "[Port C1.2.2]\nStatus=0\n"
    "[Port C1.5]\nManufacturer=1\nConfiguration=3\nInterfaces=5,0,7\nLanguages=0x0409,0x0411\n"
    "String3.0x0411=\xE6\x97\xA5 fw:\n"
    "String3=fw: psr:\n"
    "String1=\"quoted\"\n"
    "[Port C1.7]\nStatus=1\n"  // beyond the hub's 6 ports: never asked for
    "[Hub C3]\nName=\n";

TEST(UsbTreeParse, ControllersHubsAndPortsFromText) {
  UsbTree t = ParseUsbTree(kTwoControllers);
  ASSERT_EQ(t.controllers.size(), 2u);
  // Controllers come back in index order, 1 then 3, although the text lists 3 first.
  EXPECT_EQ(t.controllers[0].index, 1u);
  EXPECT_EQ(t.controllers[1].index, 3u);

  const UsbHub& root1 = t.hubs[t.controllers[0].rootHub];
  EXPECT_EQ(root1.path, "C1");
  // Without a Name key, the root hub's name is ROOT_HUB followed by the controller index.
  EXPECT_EQ(root1.name, "ROOT_HUB1");
  EXPECT_EQ(root1.portCount, 6u);
  ASSERT_EQ(root1.ports.size(), 2u) << "C1.7 lies beyond the port count";
  EXPECT_EQ(root1.ports[0].number, 2u);
  // Ports are kept in number order, 2 then 5.
  EXPECT_EQ(root1.ports[1].number, 5u);

  const UsbPort& hubPort = root1.ports[0];
  ASSERT_TRUE(hubPort.isHub);
  // hub is an index into t.hubs, linking the port C1.2 to the section [Hub C1.2].
  ASSERT_GE(hubPort.hub, 0);
  const UsbHub& below = t.hubs[hubPort.hub];
  EXPECT_EQ(below.name, "MyHub");
  EXPECT_EQ(below.portCount, 2u);
  EXPECT_TRUE(below.nodeFails);
  ASSERT_EQ(below.ports.size(), 1u);
  EXPECT_EQ(below.ports[0].status, 0u);
  EXPECT_EQ(below.ports[0].path, "C1.2.2");

  const UsbPort& dev = root1.ports[1];
  EXPECT_EQ(dev.iManufacturer, 1);
  EXPECT_EQ(dev.iConfiguration, 3);
  EXPECT_EQ(dev.interfaces, (std::vector<uint8_t>{5, 0, 7}));
  EXPECT_EQ(dev.languages, (std::vector<uint16_t>{0x0409, 0x0411}));
  ASSERT_NE(FindString(dev, 3, 0x0411), nullptr);
  EXPECT_EQ(*FindString(dev, 3, 0x0411), u"\u65E5 fw:");
  // The plain String3 key answers for 0x0409 because only 0x0411 has its own entry.
  EXPECT_EQ(*FindString(dev, 3, 0x0409), u"fw: psr:") << "String<i> serves every other language";
  EXPECT_EQ(*FindString(dev, 1, 0x0409), u"quoted");
  // No String2 key exists, so the lookup finds nothing.
  EXPECT_EQ(FindString(dev, 2, 0x0409), nullptr);

  const UsbHub& root3 = t.hubs[t.controllers[1].rootHub];
  EXPECT_EQ(root3.name, "") << "an empty Name makes the name request fail";
  // The C3 hub has no Ports key and gets 4 ports.
  EXPECT_EQ(root3.portCount, 4u);
  EXPECT_TRUE(root3.ports.empty());
}

TEST(UsbTreeParse, DefaultTreeHoldsTheTaggedDevice) {
  UsbTree t = DefaultUsbTree();
  ASSERT_EQ(t.controllers.size(), 1u);
  const UsbHub& root = t.hubs[t.controllers[0].rootHub];
  EXPECT_EQ(root.name, "ROOT_HUB0");
  ASSERT_EQ(root.ports.size(), 1u);
  EXPECT_EQ(root.ports[0].number, 1u);
  EXPECT_EQ(root.ports[0].iConfiguration, 3);
  EXPECT_EQ(*FindString(root.ports[0], 3, 0x0409), u"fw:VRX_0105.xpv psr:VRX_0105.psr");
}

// Without a [USB] section the only controller is 0, and the port section attaches to its root hub.
TEST(UsbTreeParse, MissingControllersKeyMeansControllerZero) {
  UsbTree t = ParseUsbTree("[Port C0.4]\nStatus=2\n");
  ASSERT_EQ(t.controllers.size(), 1u);
  EXPECT_EQ(t.controllers[0].index, 0u);
  ASSERT_EQ(t.hubs[0].ports.size(), 1u);
  EXPECT_EQ(t.hubs[0].ports[0].status, 2u);
}

TEST(UsbTreeDescriptors, BytesOfAModelledDevice) {
  UsbPort p;
  p.vendorId = 0x1234;
  p.productId = 0xABCD;
  p.iManufacturer = 1;
  p.iProduct = 2;
  p.iSerialNumber = 3;
  p.iConfiguration = 4;
  p.interfaces = {0, 9};
  p.languages = {0x0409, 0x0404};
  // Worked bytes: bcdUSB 0x0200 and a packet size of 64; the vendor and product IDs appear low
  // byte first (0x34 0x12, 0xCD 0xAB); bcdDevice is 0x0100; the string indexes are 1 to 3; there
  // is one configuration.
  EXPECT_EQ(DeviceDescriptor(p), (std::vector<uint8_t>{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0xCD, 0xAB, 0x00,
                                                       0x01, 1, 2, 3, 1}));
  std::vector<uint8_t> c = ConfigurationDescriptor(p);
  // The 27 bytes are a 9-byte configuration entry plus two 9-byte interface entries.
  ASSERT_EQ(c.size(), 27u);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(c[1], 2);
  EXPECT_EQ(c[2] | (c[3] << 8), 27);
  // Byte 4 is the interface count (2) and byte 6 is iConfiguration (4). The first interface entry
  // starts at 9, so its iInterface sits at 17 and the second's at 26.
  EXPECT_EQ(c[4], 2);
  EXPECT_EQ(c[6], 4);
  EXPECT_EQ(c[9], 9);
  EXPECT_EQ(c[10], 4);
  EXPECT_EQ(c[17], 0);
  EXPECT_EQ(c[26], 9);
  // Two header bytes plus two bytes for each of the two language IDs give a length of 6.
  EXPECT_EQ(LanguageDescriptor(p), (std::vector<uint8_t>{6, 3, 0x09, 0x04, 0x04, 0x04}));
  EXPECT_EQ(StringDescriptor(u"Ab"), (std::vector<uint8_t>{6, 3, 'A', 0, 'b', 0}));
  // Cutting 200 units to 126 gives 2 + 2 × 126 = 254, which still fits the one-byte length.
  EXPECT_EQ(StringDescriptor(std::u16string(200, u'x')).size(), 254u) << "cut to 126 code units";
}

TEST(UsbTreeText, Utf8RoundTrip) {
  const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"a\u00E9\u65E5\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // The lone 0xFF byte is not valid UTF-8 and becomes U+FFFD, and decoding resumes at 'b'.
  EXPECT_EQ(Utf8ToUtf16("\xFF" "b"), u"\uFFFDb");
}

}  // namespace
