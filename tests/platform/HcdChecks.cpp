// Checks every answer of the simulated host controller against the tree it
// was given, byte by byte at the published offsets.
#include "HcdChecks.h"

#include <gtest/gtest.h>

namespace hcdcheck {

namespace {

// The I/O control codes, written out here rather than taken from the
// driver's header, so that a wrong code there shows.
const uint32_t kRootHubName = 0x220408, kNodeInformation = 0x220408,
               kConnectionInformation = 0x22040C, kDescriptor = 0x220410,
               kConnectionName = 0x220414;

// Reads four bytes low byte first, so {24, 0, 0, 0} gives 24; the cast on the top byte keeps its
// shift out of int's sign bit. The caller keeps at + 3 within b.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Reads two bytes low byte first, so {0x09, 0x04} gives 0x0409; the caller keeps at + 1 within b.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// Writes v low byte first into four bytes that must already exist, since the vector is never
// grown.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Each UTF-16 code unit becomes two bytes, low first, so "AB" gives 'A', 0, 'B', 0; no terminator
// is added.
std::vector<uint8_t> Utf16Bytes(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The two-call name query: the fixed part first, then the whole size that
// its ActualLength asks for. nameAt is 4 (root hub) or 8 (downstream hub).
void CheckName(Channel& ch, const std::string& path, uint32_t code, uint32_t port,
               size_t nameAt, const std::string& name) {
  // The fixed part is the header before the name plus one UTF-16 character: 6 bytes for a root hub
  // (ActualLength at 0) and 10 for a downstream hub (ConnectionIndex at 0, ActualLength at 4).
  const uint32_t fixed = static_cast<uint32_t>(nameAt + 2);
  // The root hub query sends no input; the downstream query sends a fixed-size input carrying the
  // port as ConnectionIndex.
  std::vector<uint8_t> in(nameAt == 4 ? 0 : fixed, 0);
  if (!in.empty()) Put32(in, 0, port);
  Reply first = ch.Ask(path, code, in, fixed);
  // An empty name stands for a hub without one, so the first call must fail and nothing more is
  // checked.
  if (name.empty()) {
    EXPECT_FALSE(first.ok) << "a hub without a name answers its name request";
    return;
  }
  const std::vector<uint8_t> text = Utf16Bytes(usbtree::Utf8ToUtf16(name));
  // For example, "ROOT_HUB0" has 9 characters, giving 4 + 18 + 2 = 24, the size
  // CheckDefaultTreeBytes expects.
  const uint32_t actual = static_cast<uint32_t>(nameAt + text.size() + 2);
  ASSERT_TRUE(first.ok);
  ASSERT_EQ(fixed, first.bytes.size()) << "bytes of the fixed part";
  // nameAt - 4 is where ActualLength sits: 0 for the root hub, 4 for a downstream hub.
  EXPECT_EQ(actual, Get32(first.bytes, nameAt - 4)) << "ActualLength";
  EXPECT_EQ(0, Get16(first.bytes, nameAt)) << "no name in the fixed part";
  if (!in.empty()) {
    EXPECT_EQ(port, Get32(first.bytes, 0)) << "ConnectionIndex kept";
  }

  // The second call offers exactly ActualLength bytes, and for a downstream hub sends an input of
  // that size too.
  std::vector<uint8_t> in2(nameAt == 4 ? 0 : actual, 0);
  if (!in2.empty()) Put32(in2, 0, port);
  Reply whole = ch.Ask(path, code, in2, actual);
  ASSERT_TRUE(whole.ok);
  ASSERT_EQ(actual, whole.bytes.size());
  EXPECT_EQ(actual, Get32(whole.bytes, nameAt - 4)) << "ActualLength";
  // The name lies between the header and the closing two-byte NUL.
  EXPECT_EQ(text, std::vector<uint8_t>(whole.bytes.begin() + nameAt, whole.bytes.end() - 2)) << "name";
  EXPECT_EQ(0, Get16(whole.bytes, actual - 2)) << "terminating NUL";
}

// The request layout is ConnectionIndex at 0, wValue at 6, wIndex at 8 and wLength at 10, followed
// by wLength bytes of room; bytes 4 and 5 stay zero. For example, wLength 9 gives a 21-byte
// buffer.
std::vector<uint8_t> DescriptorRequest(uint32_t port, uint16_t wValue, uint16_t wIndex, uint16_t wLength) {
  std::vector<uint8_t> b(12u + wLength, 0);
  Put32(b, 0, port);
  Put16(b, 6, wValue);
  Put16(b, 8, wIndex);
  Put16(b, 10, wLength);
  return b;
}

// What a descriptor request gives back behind its header: the reply's
// header must be the request's own.
std::vector<uint8_t> AskDescriptor(Channel& ch, const std::string& path, uint32_t port,
                                   uint16_t wValue, uint16_t wIndex, uint16_t wLength, bool* ok) {
  std::vector<uint8_t> in = DescriptorRequest(port, wValue, wIndex, wLength);
  // The output room equals the whole request, so the reply can hold the 12-byte header plus
  // wLength bytes.
  Reply r = ch.Ask(path, kDescriptor, in, static_cast<uint32_t>(in.size()));
  *ok = r.ok;
  // On failure the result is empty, and the caller learns the outcome from ok.
  if (!r.ok) return {};
  EXPECT_GE(r.bytes.size(), 12u) << "reply shorter than its header";
  // The EXPECT above only records the failure; this return keeps the slices below from reading
  // before byte 12.
  if (r.bytes.size() < 12) return {};
  EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 12),
            std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 12))
      << "header of the reply";
  return std::vector<uint8_t>(r.bytes.begin() + 12, r.bytes.end());
}

void CheckDescriptors(Channel& ch, const std::string& path, const usbtree::UsbPort& port) {
  bool ok = false;
  const std::vector<uint8_t> config = usbtree::ConfigurationDescriptor(port);
  // Configuration: 9 bytes first, then the whole of wTotalLength.
  std::vector<uint8_t> head = AskDescriptor(ch, path, port.number, 0x0200, 0, 9, &ok);
  ASSERT_TRUE(ok) << "configuration, 9 bytes";
  ASSERT_EQ(9u, head.size());
  EXPECT_EQ(9, head[0]);
  EXPECT_EQ(2, head[1]);
  // wTotalLength is at bytes 2–3 and should be one 9-byte configuration plus 9 bytes per
  // interface, so 2 interfaces give 27.
  const uint16_t total = Get16(head, 2);
  EXPECT_EQ(9u + 9u * port.interfaces.size(), total) << "wTotalLength";
  std::vector<uint8_t> whole = AskDescriptor(ch, path, port.number, 0x0200, 0, total, &ok);
  ASSERT_TRUE(ok) << "configuration, whole";
  ASSERT_EQ(total, whole.size());
  EXPECT_EQ(port.iConfiguration, whole[6]) << "iConfiguration";
  // Interface k starts at 9 + 9k, and its byte 8 is iInterface. The size bound stops the reads at
  // the reply's end when wTotalLength is too small.
  for (size_t k = 0; k < port.interfaces.size() && 9 + 9 * k + 8 < whole.size(); ++k) {
    EXPECT_EQ(9, whole[9 + 9 * k]) << "interface " << k << " bLength";
    EXPECT_EQ(4, whole[9 + 9 * k + 1]) << "interface " << k << " type";
    EXPECT_EQ(port.interfaces[k], whole[9 + 9 * k + 8]) << "interface " << k << " iInterface";
  }
  EXPECT_EQ(config, whole);

  // Language list.
  std::vector<uint8_t> langs = AskDescriptor(ch, path, port.number, 0x0300, 0, 255, &ok);
  ASSERT_TRUE(ok) << "string descriptor zero";
  // Descriptor zero is a 2-byte header plus one 16-bit id per language, so one language gives 4
  // bytes.
  ASSERT_EQ(2 + 2 * port.languages.size(), langs.size());
  EXPECT_EQ(langs.size(), langs[0]) << "bLength";
  EXPECT_EQ(3, langs[1]);
  for (size_t k = 0; k < port.languages.size(); ++k)
    EXPECT_EQ(port.languages[k], Get16(langs, 2 + 2 * k)) << "language " << k;

  // Every string in every language, and an index that the device lacks.
  for (const usbtree::UsbString& s : port.strings)
    for (uint16_t lang : port.languages) {
      // Adds the string index and language to every failure reported inside this loop.
      SCOPED_TRACE("string " + std::to_string(s.index) + " language " + std::to_string(lang));
      // A null result means the device lacks this index in this language, and then the request
      // must fail.
      const std::u16string* text = usbtree::FindString(port, s.index, lang);
      std::vector<uint8_t> got = AskDescriptor(ch, path, port.number, 0x0300 | s.index, lang, 255, &ok);
      if (!text) {
        EXPECT_FALSE(ok) << "a string the device lacks";
        continue;
      }
      ASSERT_TRUE(ok);
      // The expected string descriptor is bLength 2 + 2n, type 3, then the characters; a
      // 5-character string gives 12 bytes.
      std::vector<uint8_t> expected{static_cast<uint8_t>(2 + 2 * text->size()), 3};
      std::vector<uint8_t> chars = Utf16Bytes(*text);
      expected.insert(expected.end(), chars.begin(), chars.end());
      EXPECT_EQ(expected, got);
    }
  // Asks for index 250 in the first language, or in language 0 when the port lists none.
  AskDescriptor(ch, path, port.number, 0x0300 | 250, port.languages.empty() ? 0 : port.languages[0], 255, &ok);
  EXPECT_FALSE(ok) << "string 250, which no device has";
}

void CheckPort(Channel& ch, const usbtree::UsbTree& tree, const std::string& path,
               const usbtree::UsbHub& hub, unsigned number) {
  SCOPED_TRACE(path + " port " + std::to_string(number));
  // port stays null when the hub lists no port with this number; it is then checked as empty, with
  // zero status and an all-zero device descriptor.
  const usbtree::UsbPort* port = nullptr;
  for (const usbtree::UsbPort& p : hub.ports)
    if (p.number == number) port = &p;

  // The 365 bytes of room are far more than needed, yet the reply must be only the 35-byte fixed
  // part.
  std::vector<uint8_t> in(365, 0);
  Put32(in, 0, number);
  Reply info = ch.Ask(path, kConnectionInformation, in, 365);
  ASSERT_TRUE(info.ok) << "connection information";
  ASSERT_EQ(35u, info.bytes.size()) << "the fixed part, no pipes";
  EXPECT_EQ(number, Get32(info.bytes, 0)) << "ConnectionIndex";
  // Only status 1 counts as connected; any other status expects an all-zero device descriptor.
  const bool connected = port && port->status == 1;
  std::vector<uint8_t> device = connected ? usbtree::DeviceDescriptor(*port) : std::vector<uint8_t>(18, 0);
  // The device descriptor occupies reply bytes 4 to 21.
  EXPECT_EQ(device, std::vector<uint8_t>(info.bytes.begin() + 4, info.bytes.begin() + 22)) << "DeviceDescriptor";
  if (connected) {
    EXPECT_EQ(18, info.bytes[4]);
    EXPECT_EQ(1, info.bytes[5]);
    // These are offsets inside the 18-byte descriptor: idVendor at 8, then the manufacturer,
    // product and serial string indexes at 14, 15 and 16.
    EXPECT_EQ(port->vendorId, Get16(info.bytes, 4 + 8)) << "idVendor";
    EXPECT_EQ(port->iManufacturer, info.bytes[4 + 14]);
    EXPECT_EQ(port->iProduct, info.bytes[4 + 15]);
    EXPECT_EQ(port->iSerialNumber, info.bytes[4 + 16]);
  }
  // The offsets are DeviceIsHub at 24, open pipes at 27 and ConnectionStatus at 31, which ends the
  // 35 bytes.
  EXPECT_EQ(port && port->isHub ? 1 : 0, info.bytes[24]) << "DeviceIsHub";
  EXPECT_EQ(0u, Get32(info.bytes, 27)) << "NumberOfOpenPipes";
  EXPECT_EQ(port ? port->status : 0u, Get32(info.bytes, 31)) << "ConnectionStatus";

  // A hub port names its downstream hub: port->hub indexes tree.hubs, and the name query uses the
  // 8-byte header.
  if (port && port->isHub)
    CheckName(ch, path, kConnectionName, number, 8, tree.hubs[static_cast<size_t>(port->hub)].name);
  else {
    // On a port without a hub, the 10-byte reply has ActualLength 10, which is the fixed part
    // alone with no name.
    std::vector<uint8_t> name(10, 0);
    Put32(name, 0, number);
    Reply r = ch.Ask(path, kConnectionName, name, 10);
    ASSERT_TRUE(r.ok) << "connection name of a port without hub";
    ASSERT_EQ(10u, r.bytes.size());
    EXPECT_EQ(10u, Get32(r.bytes, 4)) << "ActualLength: no name";
  }

  if (connected) {
    CheckDescriptors(ch, path, *port);
  } else {
    // ok starts true, so the check below sees only the request's own failure.
    bool ok = true;
    AskDescriptor(ch, path, number, 0x0200, 0, 9, &ok);
    EXPECT_FALSE(ok) << "configuration of a port without a working device";
  }
}

void CheckHub(Channel& ch, const usbtree::UsbTree& tree, const usbtree::UsbHub& hub) {
  // For example, hub name "ROOT_HUB0" gives the path \\.\ROOT_HUB0.
  const std::string path = "\\\\.\\" + hub.name;
  SCOPED_TRACE("hub " + hub.path + " at " + path);
  ASSERT_TRUE(ch.Opens(path)) << "hub path";
  Reply info = ch.Ask(path, kNodeInformation, std::vector<uint8_t>(76, 0), 76);
  // A hub marked nodeFails must refuse node information, and none of its ports are checked.
  if (hub.nodeFails) {
    EXPECT_FALSE(info.ok) << "node information should fail";
    return;
  }
  ASSERT_TRUE(info.ok) << "node information";
  ASSERT_EQ(76u, info.bytes.size());
  EXPECT_EQ(0u, Get32(info.bytes, 0)) << "NodeType";
  EXPECT_EQ(0x29, info.bytes[5]) << "bDescriptorType";
  EXPECT_EQ(hub.portCount, info.bytes[6]) << "bNumberOfPorts";
  // Ports are numbered from 1, so the loop checks 1..portCount.
  for (unsigned p = 1; p <= hub.portCount; ++p) CheckPort(ch, tree, path, hub, p);
  // 0 and portCount + 1 are just outside the valid range and must be refused.
  for (unsigned bad : {0u, hub.portCount + 1}) {
    std::vector<uint8_t> in(365, 0);
    Put32(in, 0, bad);
    EXPECT_FALSE(ch.Ask(path, kConnectionInformation, in, 365).ok) << "port " << bad << " does not exist";
  }
}

}  // namespace

void CheckTree(const usbtree::UsbTree& tree, Channel& ch) {
  // Probes HCD0 to HCD9 so that unlisted indexes are also checked not to open.
  for (unsigned n = 0; n <= 9; ++n) {
    const std::string path = "\\\\.\\HCD" + std::to_string(n);
    SCOPED_TRACE(path);
    const usbtree::UsbController* c = nullptr;
    for (const usbtree::UsbController& x : tree.controllers)
      if (x.index == n) c = &x;
    EXPECT_EQ(c != nullptr, ch.Opens(path)) << "path opens only for a listed controller";
    if (!c) continue;
    // rootHub is an index into tree.hubs.
    const usbtree::UsbHub& root = tree.hubs[static_cast<size_t>(c->rootHub)];
    CheckName(ch, path, kRootHubName, 0, 4, root.name);
    // On a controller path, a hub request (port 0) must fail.
    EXPECT_FALSE(ch.Ask(path, kConnectionInformation, std::vector<uint8_t>(365, 0), 365).ok)
        << "a controller answers no hub request";
    // 5 bytes is less than the 6-byte fixed part, so the name query must fail.
    EXPECT_FALSE(ch.Ask(path, kRootHubName, {}, 5).ok) << "root hub name into 5 bytes";
  }
  // Hubs without a name have no device path and are skipped.
  for (const usbtree::UsbHub& hub : tree.hubs)
    if (!hub.name.empty()) CheckHub(ch, tree, hub);
}

void CheckDefaultTreeBytes(Channel& ch) {
  // "ROOT_HUB0": 4 + 9 * 2 + 2 = 24 bytes.
  Reply name = ch.Ask("\\\\.\\HCD0", 0x220408, {}, 64);
  ASSERT_TRUE(name.ok);
  const std::vector<uint8_t> expectedName{24, 0, 0, 0, 'R', 0, 'O', 0, 'O', 0, 'T', 0, '_', 0,
                                          'H', 0, 'U', 0, 'B', 0, '0', 0, 0, 0};
  EXPECT_EQ(expectedName, name.bytes);

  std::vector<uint8_t> in(365, 0);
  // Selects port 1 through ConnectionIndex's low byte.
  in[0] = 1;
  Reply info = ch.Ask("\\\\.\\ROOT_HUB0", 0x22040C, in, 365);
  ASSERT_TRUE(info.ok);
  // DeviceAddress is copied from the reply itself so the comparison accepts any value; the next
  // check then requires it to be non-zero.
  const std::vector<uint8_t> expectedInfo{
      1, 0, 0, 0,                                                     // ConnectionIndex
      18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 0, 1,  // device
      1, 0, 0,                                                        // config value, low speed, hub
      info.bytes.size() > 25 ? info.bytes[25] : uint8_t(0), 0,        // DeviceAddress: any
      0, 0, 0, 0,                                                     // NumberOfOpenPipes
      1, 0, 0, 0};                                                    // DeviceConnected
  EXPECT_EQ(expectedInfo, info.bytes);
  EXPECT_NE(0, info.bytes.size() > 25 ? info.bytes[25] : 0) << "DeviceAddress is non-zero";

  // The tag string, index 3 in 0x0409, asked for with room for 255 bytes.
  std::vector<uint8_t> req(267, 0);
  // The 267 bytes are the 12-byte header plus 255 bytes of room.
  req[0] = 1;
  req[6] = 3, req[7] = 3;         // wValue 0x0303
  req[8] = 0x09, req[9] = 0x04;   // wIndex 0x0409
  req[10] = 255;                  // wLength
  Reply str = ch.Ask("\\\\.\\ROOT_HUB0", 0x220410, req, 267);
  ASSERT_TRUE(str.ok);
  const std::string tag = "fw:VRX_0105.xpv psr:VRX_0105.psr";
  // The reply is the 12-byte header, 2 descriptor bytes and 2 bytes per character.
  ASSERT_EQ(12 + 2 + 2 * tag.size(), str.bytes.size());
  EXPECT_EQ(2 + 2 * tag.size(), str.bytes[12]);
  EXPECT_EQ(3, str.bytes[13]);
  // Each ASCII character of the tag must appear as its own low byte followed by a zero high byte.
  for (size_t i = 0; i < tag.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(tag[i]), str.bytes[14 + 2 * i]) << "char " << i;
    EXPECT_EQ(0, str.bytes[15 + 2 * i]) << "char " << i;
  }
}

}  // namespace hcdcheck
