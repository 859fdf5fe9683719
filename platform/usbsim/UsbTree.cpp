// Scenario text to USB tree model, and the descriptor bytes of a modelled
// device. Reads the INI text itself (no Windows profile calls) so that every
// tool that needs the tree parses it the same way.
#include "UsbTree.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace usbtree {
namespace {

using Section = std::vector<std::pair<std::string, std::string>>;  // lower-case key, value
using Sections = std::map<std::string, Section>;                   // lower-case name

// The cast to unsigned char keeps bytes above 0x7F out of tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A string of only blanks becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The same reading as the Windows profile functions: the first of repeated
// keys wins, a value in matching double quotes loses the quotes.
Sections ParseIni(const std::string& text) {
  Sections sections;
  Section* current = nullptr;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    // Blank lines and lines starting with ';' or '#' are skipped.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The name is the trimmed, lower-cased text up to the first ']', or the rest of the line when
    // there is none. A repeated section name adds to the same Section.
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      current = &sections[name];
      continue;
    }
    size_t eq = line.find('=');
    // Lines before the first section, or without '=', are ignored.
    if (!current || eq == std::string::npos) continue;
    std::string key = Lower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    // A value loses its quotes only when it both starts and ends with one and has at least two
    // characters, so a lone '"' stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A later repeat of a key is dropped, so the first value wins.
    bool seen = false;
    for (auto& kv : *current) seen = seen || kv.first == key;
    if (!seen) current->emplace_back(key, value);
  }
  return sections;
}

const Section* Find(const Sections& s, const std::string& name) {
  auto it = s.find(Lower(name));
  return it == s.end() ? nullptr : &it->second;
}

const std::string* Value(const Section* section, const char* key) {
  if (!section) return nullptr;
  std::string k = Lower(key);
  for (auto& kv : *section)
    if (kv.first == k) return &kv.second;
  return nullptr;
}

// The whole trimmed text must be a number. Base 0 also reads "0x" hex and leading-zero octal, so
// "08" fails because strtoul stops at the 8.
bool ParseNumber(const std::string& text, int base, unsigned long* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(t.c_str(), &end, base);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// A missing or malformed value gives the default.
unsigned long Number(const Section* section, const char* key, unsigned long def) {
  const std::string* v = Value(section, key);
  unsigned long n;
  return v && ParseNumber(*v, 0, &n) ? n : def;
}

// The default is used only when the key is missing. A key that is present yields only its
// well-formed items: "1, x, 3" gives {1, 3}, and an empty value gives an empty list.
std::vector<unsigned long> NumberList(const Section* section, const char* key, std::vector<unsigned long> def) {
  const std::string* v = Value(section, key);
  if (!v) return def;
  std::vector<unsigned long> out;
  std::string item;
  std::istringstream in(*v);
  while (std::getline(in, item, ',')) {
    unsigned long n;
    if (ParseNumber(item, 0, &n)) out.push_back(n);
  }
  return out;
}

// "String<i>" or "String<i>.<hex langid>"; false for any other key.
bool ParseStringKey(const std::string& key, uint8_t* index, uint16_t* lang) {
  // Keys arrive lower-cased. The index must be decimal 1 to 255 and the language non-zero hex.
  // Without a dot the language is 0, which DeviceFromModel spreads to every listed language.
  // "string0" and "string1." are rejected.
  if (key.compare(0, 6, "string") != 0) return false;
  std::string rest = key.substr(6);
  size_t dot = rest.find('.');
  unsigned long i, l = 0;
  if (!ParseNumber(rest.substr(0, dot), 10, &i) || i == 0 || i > 255) return false;
  if (dot != std::string::npos && (!ParseNumber(rest.substr(dot + 1), 16, &l) || l == 0 || l > 0xFFFF)) return false;
  *index = static_cast<uint8_t>(i);
  *lang = static_cast<uint16_t>(l);
  return true;
}

void ReadPort(const Section* s, UsbPort* port) {
  // Numbers are truncated to their field width, so Manufacturer=257 stores 1.
  port->status = static_cast<uint32_t>(Number(s, "Status", 1));
  port->isHub = Number(s, "IsHub", 0) != 0;
  port->vendorId = static_cast<uint16_t>(Number(s, "VendorId", 0x1209));
  port->productId = static_cast<uint16_t>(Number(s, "ProductId", 0x0001));
  port->iManufacturer = static_cast<uint8_t>(Number(s, "Manufacturer", 0));
  port->iProduct = static_cast<uint8_t>(Number(s, "Product", 0));
  port->iSerialNumber = static_cast<uint8_t>(Number(s, "Serial", 0));
  port->iConfiguration = static_cast<uint8_t>(Number(s, "Configuration", 0));
  port->interfaces.clear();
  // The default gives one interface whose string index is 0.
  for (unsigned long v : NumberList(s, "Interfaces", {0})) port->interfaces.push_back(static_cast<uint8_t>(v));
  port->languages.clear();
  for (unsigned long v : NumberList(s, "Languages", {0x0409})) port->languages.push_back(static_cast<uint16_t>(v));
  // Every key is tried as a string key in section order, and the others are skipped.
  for (auto& kv : *s) {
    UsbString str;
    if (ParseStringKey(kv.first, &str.index, &str.languageId)) {
      str.text = Utf8ToUtf16(kv.second);
      port->strings.push_back(str);
    }
  }
}

// Adds the hub at `path` and, depth first, every hub below it.
int ReadHub(const Sections& sections, const std::string& path, const std::string& defaultName, UsbTree* tree) {
  // A hub without a section gets defaultName and 4 ports. A Name key with an empty value gives an
  // empty name.
  const Section* s = Find(sections, "Hub " + path);
  UsbHub hub;
  hub.path = path;
  const std::string* name = Value(s, "Name");
  hub.name = name ? *name : defaultName;
  hub.portCount = static_cast<unsigned>(std::min<unsigned long>(Number(s, "Ports", 4), 255));
  hub.nodeFails = Number(s, "NodeFails", 0) != 0;
  // The index is taken before recursion. Child hubs push onto tree->hubs, which can move its
  // elements, so ports are added through tree->hubs[index] rather than through a reference held
  // across the call.
  int index = static_cast<int>(tree->hubs.size());
  tree->hubs.push_back(hub);
  for (unsigned p = 1; p <= hub.portCount; ++p) {
    std::string portPath = path + "." + std::to_string(p);
    const Section* ps = Find(sections, "Port " + portPath);
    // A port without a section stays empty.
    if (!ps) continue;
    UsbPort port;
    port.number = p;
    port.path = portPath;
    ReadPort(ps, &port);
    // The child hub's path is the port's path, so a hub on port 2 of C0 is "C0.2", named
    // "HUB_C0.2" by default.
    if (port.isHub) port.hub = ReadHub(sections, portPath, "HUB_" + portPath, tree);
    tree->hubs[index].ports.push_back(port);
  }
  return index;
}

// One controller, 0, whose root hub has four ports and a device on port 1 only.
const char kDefaultScenario[] =
    "[USB]\nControllers=0\n"
    "[Hub C0]\nName=ROOT_HUB0\nPorts=4\n"
    "[Port C0.1]\nStatus=1\nVendorId=0x1209\nProductId=0x0001\nManufacturer=1\nProduct=2\n"
    "Configuration=3\nInterfaces=0\nLanguages=0x0409\nString1=Tarn Wick\nString2=VOLMARIX RX\n"
    "String3=fw:VRX_0105.xpv psr:VRX_0105.psr\n";

// Appends little-endian, low byte first.
void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

UsbTree ParseUsbTree(const std::string& iniText) {
  UsbTree tree;
  Sections sections = ParseIni(iniText);
  const Section* usb = Find(sections, "USB");
  // A missing [USB] section or key means controller 0 alone.
  std::vector<unsigned long> list = NumberList(usb, "Controllers", {0});
  // Sorted, duplicates removed and indices above 9 skipped: "2,0,2,12" gives controllers 0 and 2.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  for (unsigned long n : list) {
    if (n > 9) continue;
    UsbController c;
    c.index = static_cast<unsigned>(n);
    c.rootHub = ReadHub(sections, "C" + std::to_string(n), "ROOT_HUB" + std::to_string(n), &tree);
    tree.controllers.push_back(c);
  }
  return tree;
}

bool LoadUsbTreeFile(const std::string& path, UsbTree* tree, std::string* error) {
  // Parsing cannot fail, so the result is true whenever the file opens. error may be null.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *tree = ParseUsbTree(text.str());
  return true;
}

UsbTree DefaultUsbTree() {
  return ParseUsbTree(kDefaultScenario);
}

// An exact language match wins. Otherwise the first entry with language 0 is used, and null comes
// back when neither exists.
const std::u16string* FindString(const UsbPort& port, uint8_t index, uint16_t languageId) {
  const std::u16string* any = nullptr;
  for (const UsbString& s : port.strings) {
    if (s.index != index) continue;
    if (s.languageId == languageId) return &s.text;
    if (s.languageId == 0 && !any) any = &s.text;
  }
  return any;
}

std::vector<uint8_t> DeviceDescriptor(const UsbPort& port) {
  // Length 18 and descriptor type 1 lead the 18 bytes.
  std::vector<uint8_t> d{18, 1};
  Put16(d, 0x0200);                     // bcdUSB
  d.push_back(port.isHub ? 9 : 0);      // bDeviceClass
  d.push_back(0);                       // bDeviceSubClass
  d.push_back(0);                       // bDeviceProtocol
  d.push_back(64);                      // bMaxPacketSize0
  Put16(d, port.vendorId);
  Put16(d, port.productId);
  Put16(d, 0x0100);                     // bcdDevice
  d.push_back(port.iManufacturer);
  d.push_back(port.iProduct);
  d.push_back(port.iSerialNumber);
  d.push_back(1);                       // bNumConfigurations
  return d;
}

std::vector<uint8_t> ConfigurationDescriptor(const UsbPort& port) {
  // wTotalLength is 9 plus 9 per interface, so one interface gives 18.
  size_t count = std::min<size_t>(port.interfaces.size(), 255);
  std::vector<uint8_t> d{9, 2};
  Put16(d, static_cast<unsigned>(9 + 9 * count));
  d.push_back(static_cast<uint8_t>(count));  // bNumInterfaces
  d.push_back(1);                            // bConfigurationValue
  d.push_back(port.iConfiguration);
  d.push_back(0x80);                         // bmAttributes: bus powered
  d.push_back(50);                           // bMaxPower: 100 mA
  for (size_t i = 0; i < count; ++i) {
    // Each interface entry takes its number from its position and its last byte from the
    // Interfaces list.
    const uint8_t entry[9] = {9, 4, static_cast<uint8_t>(i), 0, 0, static_cast<uint8_t>(port.isHub ? 9 : 0xFF), 0, 0,
                              port.interfaces[i]};
    d.insert(d.end(), entry, entry + 9);
  }
  return d;
}

std::vector<uint8_t> LanguageDescriptor(const UsbPort& port) {
  // At most 126 languages, so the length 2 + 2 × 126 = 254 still fits a byte.
  size_t count = std::min<size_t>(port.languages.size(), 126);
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * count), 3};
  for (size_t i = 0; i < count; ++i) Put16(d, port.languages[i]);
  return d;
}

std::vector<uint8_t> StringDescriptor(const std::u16string& text) {
  // The text is cut at 126 UTF-16 units and carries no NUL.
  size_t count = std::min<size_t>(text.size(), 126);
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * count), 3};
  for (size_t i = 0; i < count; ++i) Put16(d, text[i]);
  return d;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes follow. A stray continuation byte or a lead
    // of 0xF8 or above gives need 4, which always fails.
    unsigned need = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    char32_t cp = need == 0 ? c : need == 1 ? (c & 0x1F) : need == 2 ? (c & 0x0F) : (c & 0x07);
    // Requires every continuation byte to exist before any is read.
    bool ok = need < 4 && i + need < text.size();
    for (unsigned k = 1; ok && k <= need; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A bad sequence, surrogate or out-of-range value gives one U+FFFD and skips only the lead
    // byte, so its continuation bytes are handled one by one.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += need + 1;
    // U+1F600 becomes 0xF600 after the subtraction, then 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Only a high surrogate followed by a low one is combined; a lone surrogate is encoded as a
    // three-byte sequence as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace usbtree
