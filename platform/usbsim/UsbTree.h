// The simulated USB tree as plain data, read from the [USB], [Hub <path>] and
// [Port <path>] sections of the scenario file, plus the descriptor bytes a
// device in it answers with. Shared by the unit-test simulator and the tools
// that feed the simulated host controller driver. Standard C++ only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace usbtree {

// One string a device holds: index `index` in language `languageId`.
// languageId 0 means "in every language the device lists" (key String<i>);
// a text for one language (key String<i>.<langid>) is preferred over it.
struct UsbString {
  uint8_t index = 0;
  uint16_t languageId = 0;
  std::u16string text;  // UTF-16; the scenario file holds UTF-8
};

// What sits on one port. Ports without a [Port] section are not listed and
// report ConnectionStatus 0 (no device).
struct UsbPort {
  unsigned number = 0;              // 1-based port number on its hub
  std::string path;                 // e.g. "C0.2.5"
  uint32_t status = 1;              // ConnectionStatus; 1 = device connected
  bool isHub = false;               // DeviceIsHub
  int hub = -1;                     // index into UsbTree::hubs when isHub, else -1
  uint16_t vendorId = 0x1209;
  uint16_t productId = 0x0001;
  uint8_t iManufacturer = 0;
  uint8_t iProduct = 0;
  uint8_t iSerialNumber = 0;
  uint8_t iConfiguration = 0;
  std::vector<uint8_t> interfaces{0};        // iInterface of each interface, in order
  std::vector<uint16_t> languages{0x0409};   // string descriptor zero, in order
  std::vector<UsbString> strings;            // in file order
};

struct UsbHub {
  std::string path;                 // "C0" for a root hub, else the port's path
  std::string name;                 // what the name request returns; "" = it fails
  unsigned portCount = 4;           // bNumberOfPorts (0..255)
  bool nodeFails = false;           // the node information request fails
  std::vector<UsbPort> ports;       // ports with a device, ascending by number
};

struct UsbController {
  unsigned index = 0;               // n of \\.\HCD<n>, 0..9
  int rootHub = -1;                 // index into UsbTree::hubs
};

// Hubs are kept flat; ports refer to the hub behind them by index, so the
// tree can be copied and serialised without pointers.
struct UsbTree {
  std::vector<UsbController> controllers;  // ascending by index
  std::vector<UsbHub> hubs;
};

// Builds the tree from the text of a scenario file. Sections and keys are
// matched without regard to case; unknown keys and sections are ignored; a
// missing key, or a number that does not parse, takes the key's default.
// Hubs are listed depth first: a hub comes before every hub below it.
UsbTree ParseUsbTree(const std::string& iniText);

// Reads the file (a path the C runtime opens) and parses it; false with a
// message in *error (when given) when it cannot be read.
bool LoadUsbTreeFile(const std::string& path, UsbTree* tree, std::string* error);

// The tree a stand-in uses without a scenario file: controller 0, root hub
// ROOT_HUB0 with 4 ports, the tagged VOLMARIX RX on port 1.
UsbTree DefaultUsbTree();

// The text of string `index` in `languageId`, or null when the device has none.
const std::u16string* FindString(const UsbPort& port, uint8_t index, uint16_t languageId);

// Descriptor bytes as the device sends them (little-endian, USB 2.0 ch. 9).
std::vector<uint8_t> DeviceDescriptor(const UsbPort& port);          // 18 bytes
std::vector<uint8_t> ConfigurationDescriptor(const UsbPort& port);   // 9 + 9 per interface
std::vector<uint8_t> LanguageDescriptor(const UsbPort& port);        // string descriptor zero
// String descriptor of one text; texts over 126 code units are cut to fit.
std::vector<uint8_t> StringDescriptor(const std::u16string& text);

// UTF-8 to UTF-16 (malformed bytes become U+FFFD) and back.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace usbtree
