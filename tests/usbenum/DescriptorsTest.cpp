// Reading one device's descriptors and strings and testing its configuration
// strings: languages, the order of the reads, which strings count, the
// descriptor walk's length rules and the checks on string and configuration
// replies. Blocks end right at the simulator's inaccessible page, so a read
// past one faults. CTest runs these again in code page 932.
#include <gtest/gtest.h>

#include <functional>

#include "Descriptors.h"
#include "DeviceIo.h"
#include "ScanFixture.h"

using namespace usbtest;
using usbsim::Reply;
using usbsim::Request;
using usbsim::RequestKind;
using usbsim::UsbSim;

namespace {

// One scan case. RunRows checks the tag, then the string requests, then the number of
// configuration requests, and for every row that the simulator noted no problems.
struct Row {
  const char* name;
  std::string ini;                     // one device on C0.1 of a one-port root hub
  std::function<void(UsbSim&)> setup;  // may be empty
  std::string tag;                     // FirmwareTagText afterwards
  const char* strings;                 // StringsRequested; null: not checked
  int configRequests;                  // configuration requests; -1: not checked
};

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a new simulator, so nothing carries over between rows; the row's ini lines
    // describe the device on port C0.1.
    UsbSim sim(usbtree::ParseUsbTree("[Hub C0]\nPorts=1\n[Port C0.1]\n" + row.ini));
    // Alignment 1 ends each block right at the inaccessible page, so a read even one byte past a
    // reply faults.
    sim.SetBlockAlignment(1);
    if (row.setup) row.setup(sim);
    ScanResult r = RunScan(sim);
    EXPECT_EQ(r.tag, row.tag) << "row: " << row.name;
    // The request list uses "index/language" with the language in four hex digits: "3/0411" is
    // string 3 in language 0x0411, and "0/0000" is the language list.
    if (row.strings) {
      EXPECT_EQ(StringsRequested(r.requests), row.strings) << "row: " << row.name;
    }
    if (row.configRequests >= 0) {
      int n = 0;
      // A configuration request is a descriptor request whose wValue high byte is 2: 0x0200
      // counts, a string request 0x0303 does not.
      for (const Request& q : r.requests) n += q.kind == RequestKind::Descriptor && (q.wValue >> 8) == 2;
      EXPECT_EQ(n, row.configRequests) << "row: " << row.name;
    }
    EXPECT_EQ(r.problems, "") << "row: " << row.name;
  }
}

// A hook that changes the replies to descriptor requests of type and index
// `wValue` (and, for strings, language `wIndex`), on the sequence-th request
// of that kind (0: every one).
std::function<void(UsbSim&)> OnReply(uint16_t wValue, uint16_t wIndex, unsigned sequence,
                                     std::function<void(Reply&)> change) {
  return [=](UsbSim& sim) {
    // The hook edits the reply in place after the simulator has built it.
    sim.SetFaultHook([=](const Request& q, Reply& a) {
      // Request::sequence counts the requests of one kind from 1; the rows pass 1 and 2 to select
      // the first and second configuration reply.
      if (q.kind == RequestKind::Descriptor && q.wValue == wValue && q.wIndex == wIndex &&
          (sequence == 0 || q.sequence == sequence))
        change(a);
    });
  };
}

// Every string is asked for in each language of the list, in list order, after the language list
// itself. The tag comes from the last language whose configuration string carries both tokens.
TEST(Languages, TheLaterLanguageWins) {
  const std::string two = "Configuration=3\nLanguages=0x0409,0x0411\n";
  // A language with no such string is still requested, as "the later language refused" shows with
  // 3/0411 in its list. An empty language list (bLength 2) or a refused one means no further
  // string request.
  RunRows({
      {"both match: the later", two + "String3.0x0409=fw:en psr:en\nString3.0x0411=fw:ja psr:ja\n", nullptr,
       "FW:JA PSR:JA", "0/0000 3/0409 3/0411", 2},
      {"list order, not id order", "Configuration=3\nLanguages=0x0411,0x0409\n"
                                   "String3.0x0409=fw:en psr:en\nString3.0x0411=fw:ja psr:ja\n",
       nullptr, "FW:EN PSR:EN", "0/0000 3/0411 3/0409", 2},
      {"only the earlier matches", two + "String3.0x0409=fw:en psr:en\nString3.0x0411=plain\n", nullptr,
       "FW:EN PSR:EN", nullptr, -1},
      {"only the later matches", two + "String3.0x0409=plain\nString3.0x0411=fw:ja psr:ja\n", nullptr,
       "FW:JA PSR:JA", nullptr, -1},
      {"the later language refused", two + "String3.0x0409=fw:en psr:en\n", nullptr, "FW:EN PSR:EN",
       "0/0000 3/0409 3/0411", -1},
      {"the earlier language refused", two + "String3.0x0411=fw:ja psr:ja\n", nullptr, "FW:JA PSR:JA", nullptr, -1},
      {"no languages (bLength 2)", "Configuration=3\nLanguages=\nString3=fw:x psr:x\n", nullptr, "", "0/0000", -1},
      {"language list refused", "Configuration=3\nString3=fw:x psr:x\n",
       OnReply(0x0300, 0, 0, [](Reply& a) { a.ok = FALSE; }), "", "0/0000", -1},
      {"three languages, every string in each", "Manufacturer=1\nConfiguration=3\nLanguages=1,2,3\n"
                                                "String1=m\nString3=fw:x psr:y\n",
       nullptr, "FW:X PSR:Y", "0/0000 1/0001 1/0002 1/0003 3/0001 3/0002 3/0003", 2},
  });
}

TEST(TagText, UpperCasedAndBothTokensNeeded) {
  // CurrentCodePage supplies one letter in UTF-8 and in the active ANSI code page. When none is
  // known for this code page, the test ends without checks.
  const CodePageText* cp = CurrentCodePage();
  if (!cp) return;
  // A string descriptor of bLength 254 holds (254 - 2) / 2 = 126 UTF-16 code units. 119 letters
  // plus the 7 of "fw:" and "psr:" reach exactly that.
  std::string many, manyAnsi;  // 119 letters outside ASCII: with the tokens, 126 code units
  for (int i = 0; i < 119; ++i) {
    many += cp->letterUtf8;
    manyAnsi += cp->letterAnsi;
  }
  // Tokens are matched without regard to case but must be whole, so "ps:" and "f:" do not count.
  // The text keeps its token order and is upper-cased whole, leaving bytes above 0x7F as they are.
  RunRows({
      {"lower-case tokens: the whole text upper-cased", "Configuration=3\nString3=Fw:vrx_1.xpv pSr:vrx_1.psr\n",
       nullptr, "FW:VRX_1.XPV PSR:VRX_1.PSR", nullptr, -1},
      {"FW: without PSR:", "Configuration=3\nString3=fw:a.xpv ps:b\n", nullptr, "", nullptr, -1},
      {"PSR: without FW:", "Configuration=3\nString3=f:a.xpv psr:b\n", nullptr, "", nullptr, -1},
      {"tokens in either order", "Configuration=3\nString3=psr:b fw:a\n", nullptr, "PSR:B FW:A", nullptr, -1},
      {"empty string (bLength 2)", "Configuration=3\nString3=\n", nullptr, "", "0/0000 3/0409", -1},
      {"bytes above 0x7F unchanged, letters after them upper-cased",
       "Configuration=3\nString3=fw:" + cp->letterUtf8 + "x psr:" + cp->letterUtf8 + "y\n", nullptr,
       "FW:" + cp->letterAnsi + "X PSR:" + cp->letterAnsi + "Y", nullptr, -1},
      {"126 code units outside ASCII converted whole", "Configuration=3\nString3=fw:" + many + "psr:\n",
       nullptr, "FW:" + manyAnsi + "PSR:", nullptr, -1},
      {"126 code units fill the text", "Configuration=3\nString3=fw:" + std::string(118, 'a') + " psr:\n", nullptr,
       "FW:" + std::string(118, 'A') + " PSR:", nullptr, -1},
  });
}

TEST(OnlyConfigurationStrings, OtherStringsDoNotMatch) {
  const std::string tagged = "fw:t psr:t";
  // A string read under another field still sets the tag when its index equals iConfiguration.
  // When no index is named at all, the scan asks for no string, not even the language list.
  RunRows({
      {"manufacturer tagged, iConfiguration 0", "Manufacturer=1\nString1=" + tagged + "\n", nullptr, "",
       "0/0000 1/0409", -1},
      {"product tagged, configuration string plain", "Product=2\nConfiguration=3\nString2=" + tagged +
                                                         "\nString3=plain\n",
       nullptr, "", nullptr, -1},
      {"serial number tagged", "Serial=4\nString4=" + tagged + "\n", nullptr, "", nullptr, -1},
      {"interface string tagged", "Interfaces=2\nString2=" + tagged + "\n", nullptr, "", "0/0000 2/0409", -1},
      {"manufacturer index equals iConfiguration", "Manufacturer=3\nConfiguration=3\nString3=" + tagged + "\n",
       nullptr, "FW:T PSR:T", "0/0000 3/0409 3/0409", -1},
      {"interface index equals iConfiguration", "Configuration=3\nInterfaces=3\nString3=" + tagged + "\n", nullptr,
       "FW:T PSR:T", "0/0000 3/0409 3/0409", -1},
      {"nothing named: no string request at all", "Configuration=0\nInterfaces=0,0\n", nullptr, "", "", 2},
  });
}

// Configuration descriptors built entry by entry.
std::vector<uint8_t> Cfg(uint8_t iConfiguration, uint8_t length = 9) {
  // A standard configuration descriptor: bLength, type 2, wTotalLength (filled in by Join), one
  // interface, configuration value 1, iConfiguration, bmAttributes 0x80 and bMaxPower 50.
  std::vector<uint8_t> e{length, 2, 0, 0, 1, 1, iConfiguration, 0x80, 50};
  // A length above 9 pads with zeros and one below cuts the entry, so Cfg(3, 10) is a ten-byte
  // entry whose bLength says 10.
  e.resize(length, 0);
  return e;
}
std::vector<uint8_t> Iface(uint8_t iInterface, uint8_t length = 9) {
  // A standard interface descriptor: type 4, interface 0, no endpoints and class 0xFF, with
  // iInterface last.
  std::vector<uint8_t> e{length, 4, 0, 0, 0, 0xFF, 0, 0, iInterface};
  e.resize(length, 0);
  return e;
}
// The entries in a row; wTotalLength is their sum unless `total` is given,
// and the descriptor is cut to wTotalLength bytes.
std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> entries, int total = -1) {
  std::vector<uint8_t> d;
  for (auto& e : entries) d.insert(d.end(), e.begin(), e.end());
  // Cutting happens before wTotalLength is written, so the field always equals the returned size.
  // Join({Cfg(0), Iface(2)}, 14) gives 14 bytes with wTotalLength 14, and the interface runs past
  // it.
  if (total >= 0) d.resize(total);
  // Needs at least four bytes: the little-endian field gets its low byte at 2 and its high byte at
  // 3.
  d[2] = static_cast<uint8_t>(d.size());
  d[3] = static_cast<uint8_t>(d.size() >> 8);
  return d;
}
std::function<void(UsbSim&)> Config(std::vector<uint8_t> bytes) {
  // The bytes replace what the device answers to configuration requests, wTotalLength included.
  return [bytes](UsbSim& sim) { sim.DeviceAt("C0.1").configuration = bytes; };
}

// Cfg(0) names no string, so a tag or request in a row's result shows exactly which entry's index
// was read.
TEST(DescriptorWalk, LengthRules) {
  // Strings 1 to 3 all carry tags, so the tag shows which one was tested.
  const std::string strings = "String1=fw:one psr:1\nString2=fw:two psr:2\nString3=fw:three psr:3\n";
  // In the last three rows Cfg(3) ends at offset 9. A three-byte tail gives 9 + 2 = 11 < 12 and is
  // handled, while a two-byte tail gives 9 + 2 = 11, equal to wTotalLength, and is not. The
  // endpoint (type 5) and class-specific (0x24) entries are stepped over.
  RunRows({
      {"wTotalLength 9: the configuration entry alone", strings, Config(Join({Cfg(3)})), "FW:THREE PSR:3",
       "0/0000 3/0409", 2},
      {"interface of length 11 accepted", strings, Config(Join({Cfg(0), Iface(1, 11), Iface(2)})), "",
       "0/0000 1/0409 2/0409", -1},
      {"interface of length 10 ends the reading walks", strings, Config(Join({Cfg(3), Iface(1, 10), Iface(2)})),
       "FW:THREE PSR:3", "0/0000 3/0409", -1},
      {"interface of length 10 first: no strings at all", strings, Config(Join({Cfg(0), Iface(1, 10), Iface(2)})),
       "", "", -1},
      {"configuration entry of length 10: no strings, not scanned", strings, Config(Join({Cfg(3, 10)})), "", "",
       -1},
      {"bLength 0 ends every walk", "Manufacturer=1\n" + strings,
       Config(Join({Cfg(0), {0, 4, 0, 0, 0, 0, 0, 0, 2}, Cfg(1)})), "", "0/0000 1/0409", -1},
      {"wrong-length configuration entry: the scan goes on", "Manufacturer=1\nProduct=2\n" + strings,
       Config(Join({Cfg(1), Cfg(2, 10), Cfg(2)})), "FW:TWO PSR:2", "0/0000 1/0409 2/0409 1/0409", -1},
      {"interface past wTotalLength ends the walks", "Manufacturer=1\n" + strings,
       Config(Join({Cfg(0), Iface(2)}, 14)), "", "0/0000 1/0409", -1},
      {"configuration entry past wTotalLength not scanned", "Manufacturer=1\nProduct=3\n" + strings,
       Config(Join({Cfg(0), Cfg(3)}, 17)), "", "0/0000 1/0409 3/0409", -1},
      {"other entry types passed over", strings,
       Config(Join({Cfg(0), {7, 5, 0x81, 3, 8, 0, 10}, {5, 0x24, 0, 0, 0}, Iface(2)})), "", "0/0000 2/0409", -1},
      {"an index named twice is read twice", strings, Config(Join({Cfg(3), Iface(3)})), "FW:THREE PSR:3",
       "0/0000 3/0409 3/0409", -1},
      // An entry is handled only while o + 2 < wTotalLength; the descriptor
      // ends at the inaccessible page, so a walk that read the type byte of
      // a one-byte entry at the end would fault.
      {"one byte at the end (o + 1 = wTotalLength) not handled", strings, Config(Join({Cfg(3), {1}})),
       "FW:THREE PSR:3", "0/0000 3/0409", 2},
      {"two bytes at the end (o + 2 = wTotalLength) not handled", strings, Config(Join({Cfg(3), {2, 4}})),
       "FW:THREE PSR:3", "0/0000 3/0409", 2},
      {"three bytes at the end (o + 3 = wTotalLength) handled", strings, Config(Join({Cfg(3), {3, 4, 1}})),
       "FW:THREE PSR:3", "0/0000 3/0409", 2},
  });
}

TEST(ReadOrder, ManufacturerProductSerialNumberThenTheWalk) {
  // Indices chosen against their order, so the request log shows the order
  // of the fields and not of the numbers.
  const std::string strings = "String1=product\nString2=serial\nString3=maker\nString4=fw:x psr:y\nString5=iface\n";
  // With Manufacturer=3, Product=1 and Serial=2 the log reads 3, 1, 2, so the reads follow the
  // fields and not the index order. Each index is asked for in all languages before the next
  // field.
  RunRows({
      {"all three, then configuration and interface", "Manufacturer=3\nProduct=1\nSerial=2\nConfiguration=4\n"
                                                      "Interfaces=5\n" + strings,
       nullptr, "FW:X PSR:Y", "0/0000 3/0409 1/0409 2/0409 4/0409 5/0409", 2},
      {"product and serial number, each in both languages", "Product=2\nSerial=1\nLanguages=0x0409,0x0411\n" + strings,
       nullptr, "", "0/0000 2/0409 2/0411 1/0409 1/0411", 2},
  });
}

// Reply bytes 0 to 11 hold the request header, so out[12] is bLength and out[13] is the descriptor
// type.
TEST(ReplyChecks, StringReplies) {
  const std::string device = "Configuration=3\nString3=fw:x psr:y\n";
  // 0x0303 is string 3 and 0x0409 its language; every such request is changed.
  auto onTag = [](std::function<void(Reply&)> change) { return OnReply(0x0303, 0x0409, 0, change); };
  // The odd-bLength row keeps the byte count consistent. "fw:x psr:y" is 10 code units, so bLength
  // 22 becomes 21 and returned becomes 12 + 21 = 33, leaving only the parity wrong.
  RunRows({
      {"accepted as sent", device, nullptr, "FW:X PSR:Y", nullptr, -1},
      {"request fails", device, onTag([](Reply& a) { a.ok = FALSE; }), "", nullptr, -1},
      {"odd bLength", device, onTag([](Reply& a) { a.returned = 12 + --a.out[12]; }), "", nullptr, -1},
      {"type other than 3", device, onTag([](Reply& a) { a.out[13] = 2; }), "", nullptr, -1},
      {"byte count one short", device, onTag([](Reply& a) { a.returned -= 1; }), "", nullptr, -1},
      {"byte count one long", device, onTag([](Reply& a) { a.returned += 1; }), "", nullptr, -1},
      {"byte count without the header", device, onTag([](Reply& a) { a.returned -= 12; }), "", nullptr, -1},
      {"header only (12 bytes): the zero-filled type byte refuses it", device,
       onTag([](Reply& a) {
         a.out[12] = 0;
         a.returned = 12;
       }),
       "", nullptr, -1},
      {"language list with odd bLength", device,
       OnReply(0x0300, 0, 0, [](Reply& a) { a.returned = 12 + (a.out[12] = 3); }), "", "0/0000", -1},
      {"language list of another type", device, OnReply(0x0300, 0, 0, [](Reply& a) { a.out[13] = 2; }), "",
       "0/0000", -1},
  });
}

// Each rule on string replies decides its own row: the reply breaks that
// rule alone (the type byte shows the type check passes where it should),
// and the read is asked for directly, so a row cannot pass through another
// rule or through a later step of the scan.
TEST(ReplyChecks, EachStringRuleRefusesOnItsOwn) {
  struct RuleRow {
    const char* name;
    std::function<void(Reply&)> change;
    uint8_t type;  // bDescriptorType as it reaches the reader
    bool accepted;
  };
  const RuleRow rows[] = {
      {"as sent", [](Reply&) {}, 3, true},
      {"bLength 2, the empty string",
       [](Reply& a) {
         a.out[12] = 2;
         a.returned = 14;
       },
       3, true},
      {"bLength 0 with type 3 left in the buffer and 12 bytes reported: the length rule",
       [](Reply& a) {
         a.out[12] = 0;
         a.returned = 12;
         a.writesPastReturned = true;
       },
       3, false},
      {"odd bLength", [](Reply& a) { a.returned = 12 + --a.out[12]; }, 3, false},
      {"type other than 3", [](Reply& a) { a.out[13] = 2; }, 2, false},
      {"byte count one short", [](Reply& a) { a.returned -= 1; }, 3, false},
      {"request fails", [](Reply& a) { a.ok = FALSE; }, 0, false},
  };
  for (const RuleRow& row : rows) {
    SCOPED_TRACE(row.name);
    UsbSim sim(usbtree::ParseUsbTree("[Hub C0]\nPorts=1\n[Port C0.1]\nConfiguration=3\nString3=fw:x psr:y\n"));
    sim.SetBlockAlignment(1);
    // The type byte as it reaches the reader: only what is written back.
    int type = -1;
    sim.SetFaultHook([&](const Request& q, Reply& a) {
      // Only the tagged string's reply is changed and observed; the language list passes
      // untouched.
      if (q.kind != RequestKind::Descriptor || q.wValue != 0x0303) return;
      row.change(a);
      // Without writesPastReturned, only bytes within the returned count reach the reader, so a
      // failed reply or one under 14 bytes shows type 0. The bLength-0 row writes past its 12
      // bytes and so expects 3.
      type = a.ok && (a.writesPastReturned || a.returned >= 14) ? a.out[13] : 0;
    });
    {
      // The install lasts only for this block, so the type and the simulator's problems are
      // checked after it ends.
      usbsim::ScopedInstall install(sim);
      HANDLE hub = usbenum::OpenDevicePath("\\\\.\\ROOT_HUB0");
      ASSERT_NE(INVALID_HANDLE_VALUE, hub);
      // The read is made directly for string 3 in 0x0409, so no later step of the scan can hide
      // which rule refused it.
      usbenum::StringEntry* entry = usbenum::ReadStringDescriptor(hub, 1, 3, 0x0409);
      EXPECT_EQ(row.accepted, entry != nullptr);
      usbenum::FreeStringList(entry);
      usbenum::CloseDevice(hub);
    }
    EXPECT_EQ(row.type, type);
    EXPECT_EQ(sim.Problems(), "");
  }
}

TEST(ReplyChecks, ConfigurationReplies) {
  const std::string device = "Configuration=3\nString3=fw:x psr:y\n";
  // The configuration is read twice. The first reply is refused on failure, at 20 bytes or with
  // wTotalLength 8, but its bLength and type go unchecked. The second is refused if it fails,
  // comes one byte short or changes wTotalLength, and wTotalLength 40 fails because the device
  // sends fewer bytes. No refusal leads to a string read.
  RunRows({
      {"both replies accepted", device, nullptr, "FW:X PSR:Y", "0/0000 3/0409", 2},
      {"first reply of 20 bytes", device, OnReply(0x0200, 0, 1, [](Reply& a) { a.returned = 20; }), "", "", 1},
      {"first reply fails", device, OnReply(0x0200, 0, 1, [](Reply& a) { a.ok = FALSE; }), "", "", 1},
      {"first wTotalLength 8", device, OnReply(0x0200, 0, 1, [](Reply& a) { a.out[14] = 8; }), "", "", 1},
      {"first reply's bLength and type not tested", device,
       OnReply(0x0200, 0, 1,
               [](Reply& a) {
                 a.out[12] = 0;
                 a.out[13] = 7;
               }),
       "FW:X PSR:Y", "0/0000 3/0409", 2},
      {"second wTotalLength changed", device, OnReply(0x0200, 0, 2, [](Reply& a) { a.out[14] += 1; }), "", "", 2},
      {"second reply one byte short", device, OnReply(0x0200, 0, 2, [](Reply& a) { a.returned -= 1; }), "", "", 2},
      {"second reply fails", device, OnReply(0x0200, 0, 2, [](Reply& a) { a.ok = FALSE; }), "", "", 2},
      {"wTotalLength longer than the device sends", device,
       [](UsbSim& sim) { sim.DeviceAt("C0.1").configuration[2] = 40; }, "", "", 2},
  });
}

}  // namespace
