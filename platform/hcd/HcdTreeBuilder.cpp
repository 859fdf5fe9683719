// Turns the simulated USB tree into the block that the driver reads.
#include "HcdTreeBuilder.h"

#include <cstring>

#include "HcdTreeBlob.h"

namespace hcd {

namespace {

// Appends bytes to the block's data area and gives their offset in the block.
uint32_t Append(std::vector<uint8_t>& data, uint32_t dataOffset, const void* bytes, size_t n) {
  // The offset counts from the start of the block, because the data area begins at dataOffset,
  // after all fixed records. For example, dataOffset 200 with 30 bytes already appended gives 230.
  uint32_t at = dataOffset + static_cast<uint32_t>(data.size());
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  data.insert(data.end(), p, p + n);
  return at;
}

// Records are pushed in call order, so the records of one port stay contiguous and firstString
// plus stringRecords can address them.
void AddString(std::vector<HcdStringRecord>& strings, std::vector<uint8_t>& data,
               uint32_t dataOffset, uint8_t index, uint16_t languageId,
               const std::vector<uint8_t>& descriptor) {
  HcdStringRecord s{};
  s.index = index;
  s.languageId = languageId;
  s.offset = Append(data, dataOffset, descriptor.data(), descriptor.size());
  s.length = static_cast<uint32_t>(descriptor.size());
  strings.push_back(s);
}

}  // namespace

std::vector<uint8_t> BuildTreeBlock(const usbtree::UsbTree& tree) {
  // A first pass counts the records so that every section offset, and therefore dataOffset, is
  // known before anything is appended to the data area.
  uint32_t portTotal = 0, stringTotal = 0;
  for (const usbtree::UsbHub& hub : tree.hubs)
    for (const usbtree::UsbPort& port : hub.ports) {
      ++portTotal;
      // The 1 is the language-id record (index 0) that the second pass adds for every port before
      // that port's own strings.
      stringTotal += 1 + static_cast<uint32_t>(port.strings.size());
    }

  HcdTreeHeader header{};
  header.magic = HCD_TREE_MAGIC;
  header.version = HCD_TREE_VERSION;
  header.hubCount = static_cast<uint32_t>(tree.hubs.size());
  // The sections lie end to end: header, hub records, port records, string records, then the data
  // area. Each offset is the previous offset plus that section's count times its record size.
  header.hubOffset = sizeof header;
  header.portCount = portTotal;
  header.portOffset = header.hubOffset + header.hubCount * sizeof(HcdHubRecord);
  header.stringCount = stringTotal;
  header.stringOffset = header.portOffset + portTotal * sizeof(HcdPortRecord);
  const uint32_t dataOffset = header.stringOffset + stringTotal * sizeof(HcdStringRecord);

  std::vector<HcdHubRecord> hubs;
  std::vector<HcdPortRecord> ports;
  std::vector<HcdStringRecord> strings;
  std::vector<uint8_t> data;
  for (const usbtree::UsbHub& hub : tree.hubs) {
    HcdHubRecord h{};
    // This stays HCD_NONE unless a controller's rootHub names this hub in the loop after the
    // records are built.
    h.controller = HCD_NONE;
    std::u16string name = usbtree::Utf8ToUtf16(hub.name);
    // The name is stored as UTF-16 without a terminator, so nameChars counts 16-bit units and the
    // byte length is twice that.
    h.nameOffset = Append(data, dataOffset, name.data(), name.size() * 2);
    h.nameChars = static_cast<uint32_t>(name.size());
    // Ports of all hubs go into one flat array in hub order, so this hub's ports start at the
    // current array size.
    h.firstPort = static_cast<uint32_t>(ports.size());
    h.portRecords = static_cast<uint32_t>(hub.ports.size());
    h.portCount = static_cast<uint8_t>(hub.portCount);
    h.nodeFails = hub.nodeFails ? 1 : 0;
    hubs.push_back(h);
    for (const usbtree::UsbPort& port : hub.ports) {
      HcdPortRecord p{};
      p.number = port.number;
      p.status = port.status;
      p.isHub = port.isHub ? 1 : 0;
      // A negative port.hub means no child hub.
      p.childHub = port.hub >= 0 ? static_cast<uint32_t>(port.hub) : HCD_NONE;
      std::vector<uint8_t> device = usbtree::DeviceDescriptor(port);
      std::memcpy(p.deviceDescriptor, device.data(), sizeof p.deviceDescriptor);
      std::vector<uint8_t> config = usbtree::ConfigurationDescriptor(port);
      p.configOffset = Append(data, dataOffset, config.data(), config.size());
      p.configLength = static_cast<uint32_t>(config.size());
      p.firstString = static_cast<uint32_t>(strings.size());
      AddString(strings, data, dataOffset, 0, 0, usbtree::LanguageDescriptor(port));
      for (const usbtree::UsbString& s : port.strings)
        AddString(strings, data, dataOffset, s.index, s.languageId, usbtree::StringDescriptor(s.text));
      // The count includes the language record, so a port with two strings has 3 records.
      p.stringRecords = static_cast<uint32_t>(strings.size()) - p.firstString;
      ports.push_back(p);
    }
  }
  // Controllers are matched only after every hub record exists, since rootHub indexes tree.hubs. A
  // negative rootHub leaves no hub marked.
  for (const usbtree::UsbController& c : tree.controllers)
    if (c.rootHub >= 0) hubs[static_cast<size_t>(c.rootHub)].controller = c.index;

  header.size = dataOffset + static_cast<uint32_t>(data.size());
  std::vector<uint8_t> block;
  block.reserve(header.size);
  auto put = [&block](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    block.insert(block.end(), b, b + n);
  };
  // The order of writing must match the offsets in the header, because the records are copied as
  // raw struct bytes.
  put(&header, sizeof header);
  put(hubs.data(), hubs.size() * sizeof(HcdHubRecord));
  put(ports.data(), ports.size() * sizeof(HcdPortRecord));
  put(strings.data(), strings.size() * sizeof(HcdStringRecord));
  put(data.data(), data.size());
  return block;
}

}  // namespace hcd
