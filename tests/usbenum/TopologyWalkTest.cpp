// The walk over controllers, hubs and ports: the order in which tags win,
// hubs and ports that fail, name queries, hub names outside ASCII,
// allocation failures, the exact requests, the handles and blocks it holds
// while it walks, and what it leaves behind (none).
#include <gtest/gtest.h>

#include <functional>

#include "ScanFixture.h"
#include "TopologyWalk.h"

using namespace usbtest;
using usbsim::Reply;
using usbsim::Request;
using usbsim::RequestKind;
using usbsim::UsbSim;

namespace {

// A device whose configuration string 3 is `text`.
std::string Device(const std::string& path, const std::string& text) {
  // Builds the [Port] section that ParseUsbTree reads: the device's configuration string index is
  // 3, and string 3 carries the text. For example, Device("C0.2", "fw:two psr:two") yields three
  // lines.
  return "[Port " + path + "]\nConfiguration=3\nString3=" + text + "\n";
}
// A hub on `path` with `ports` ports whose own configuration string is `text`.
std::string HubOn(const std::string& path, const std::string& text, int ports = 4) {
  // The port and hub sections share the same path. The hub's own string is therefore read at its
  // port, and its ports hang under that path. Text appended after the call, such as "Name=" or
  // "NodeFails=1", lands in the [Hub] section.
  return "[Port " + path + "]\nIsHub=1\nConfiguration=3\nString3=" + text + "\n[Hub " + path +
         "]\nPorts=" + std::to_string(ports) + "\n";
}

// One table row. The scan starts from an empty FirmwareTagText.
struct Row {
  const char* name;
  std::string ini;
  std::function<void(UsbSim&)> setup;  // may be empty
  const char* tag;                     // FirmwareTagText afterwards
  const char* visited;                 // ports whose connection information was asked for; null: not checked
};

// Each row gets a fresh simulator built from its INI text, so no counts, hooks or changed hubs
// leak from one row to the next. The row name goes into both the trace and every failure message.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UsbSim sim(usbtree::ParseUsbTree(row.ini));
    // Setup runs before RunScan, so fault hooks and edited hubs are in place for the whole walk.
    if (row.setup) row.setup(sim);
    ScanResult r = RunScan(sim);
    EXPECT_EQ(r.tag, row.tag) << "row: " << row.name;
    // A null `visited` skips the check. An empty string still checks that no port was asked about.
    if (row.visited) {
      EXPECT_EQ(PortsVisited(r.requests), row.visited) << "row: " << row.name;
    }
    EXPECT_EQ(r.problems, "") << "row: " << row.name;
  }
}

// Later tags overwrite earlier ones. The expectations show a depth-first walk in port order. A
// hub's own string is scanned after the ports below it but before its parent's next port. Where no
// [Hub C0] section is given, the root hub is walked with four ports.
TEST(ScanOrder, LastTagInWalkOrderWins) {
  RunRows({
      {"ports 2 and 5 of one hub: port 5", "[Hub C0]\nPorts=6\n" + Device("C0.2", "fw:two psr:two") +
                                               Device("C0.5", "fw:five psr:five"),
       nullptr, "FW:FIVE PSR:FIVE", "C0:1 C0:2 C0:3 C0:4 C0:5 C0:6"},
      {"below a hub on 2 and on 5: port 5",
       "[Hub C0]\nPorts=5\n" + HubOn("C0.2", "plain", 1) + Device("C0.2.1", "fw:under2 psr:x") +
           HubOn("C0.5", "plain", 1) + Device("C0.5.1", "fw:under5 psr:x"),
       nullptr, "FW:UNDER5 PSR:X", "C0:1 C0:2 C0.2:1 C0:3 C0:4 C0:5 C0.5:1"},
      {"deep device on port 2 loses to a device on port 5",
       "[Hub C0]\nPorts=5\n" + HubOn("C0.2", "plain", 1) + HubOn("C0.2.1", "plain", 1) +
           Device("C0.2.1.1", "fw:deep psr:x") + Device("C0.5", "fw:five psr:x"),
       nullptr, "FW:FIVE PSR:X", nullptr},
      {"controller 0 and 1: controller 1",
       "[USB]\nControllers=0,1\n" + Device("C0.1", "fw:c0 psr:x") + Device("C1.1", "fw:c1 psr:x"), nullptr,
       "FW:C1 PSR:X", "C0:1 C0:2 C0:3 C0:4 C1:1 C1:2 C1:3 C1:4"},
      {"only controller 3 opens", "[USB]\nControllers=3\n" + Device("C3.4", "fw:c3 psr:x"), nullptr, "FW:C3 PSR:X",
       "C3:1 C3:2 C3:3 C3:4"},
      {"tagged hub over tagged device: the hub",
       HubOn("C0.1", "fw:hub psr:hub", 2) + Device("C0.1.2", "fw:dev psr:dev"), nullptr, "FW:HUB PSR:HUB", nullptr},
      {"hub tag is scanned before the next port above",
       HubOn("C0.1", "fw:hub psr:hub", 1) + Device("C0.2", "fw:next psr:next"), nullptr, "FW:NEXT PSR:NEXT",
       nullptr},
      {"hub with 0 ports: its own string still scanned", HubOn("C0.1", "fw:empty psr:hub", 0), nullptr,
       "FW:EMPTY PSR:HUB", "C0:1 C0:2 C0:3 C0:4"},
      {"hub with n ports: port n visited", "[Hub C0]\nPorts=3\n" + Device("C0.3", "fw:last psr:x"), nullptr,
       "FW:LAST PSR:X", "C0:1 C0:2 C0:3"},
      {"status other than 1: nothing read or scanned",
       "[Port C0.1]\nStatus=2\nConfiguration=3\nString3=fw:x psr:x\n", nullptr, "", nullptr},
      {"status other than 1 on a hub: walked by name, own string not read",
       "[Port C0.1]\nStatus=3\nIsHub=1\nConfiguration=3\nString3=fw:hub psr:hub\n[Hub C0.1]\nPorts=1\n" +
           Device("C0.1.1", "fw:below psr:x"),
       nullptr, "FW:BELOW PSR:X", "C0:1 C0.1:1 C0:2 C0:3 C0:4"},
      {"hub whose name request fails: scanned at its port, nothing below",
       "[Port C0.1]\nIsHub=1\nConfiguration=3\nString3=fw:hub psr:hub\n[Hub C0.1]\nName=\nPorts=1\n" +
           Device("C0.1.1", "fw:below psr:x"),
       nullptr, "FW:HUB PSR:HUB", "C0:1 C0:2 C0:3 C0:4"},
      {"hub whose node request fails: neither it nor below",
       Device("C0.1", "fw:before psr:x") + HubOn("C0.2", "fw:hub psr:hub", 1) + "NodeFails=1\n" +
           Device("C0.2.1", "fw:below psr:x"),
       nullptr, "FW:BEFORE PSR:X", "C0:1 C0:2 C0:3 C0:4"},
      {"hub whose path does not open: neither it nor below",
       Device("C0.1", "fw:before psr:x") + HubOn("C0.2", "fw:hub psr:hub", 1) + Device("C0.2.1", "fw:below psr:x"),
       [](UsbSim& s) { s.HubAt("C0.2").opens = false; }, "FW:BEFORE PSR:X", "C0:1 C0:2 C0:3 C0:4"},
      {"failed connection request: later ports still visited",
       Device("C0.2", "fw:two psr:x") + Device("C0.3", "fw:three psr:x"),
       [](UsbSim& s) {
         // Only port 3's connection request fails. Port 2's tag stands, and port 4 is still asked,
         // so one failed port does not end the hub's loop.
         s.SetFaultHook([](const Request& q, Reply& a) {
           if (q.kind == RequestKind::ConnectionInformation && q.port == 3) a.ok = FALSE;
         });
       },
       "FW:TWO PSR:X", "C0:1 C0:2 C0:3 C0:4"},
      {"failed connection request: the next port still wins",
       Device("C0.2", "fw:two psr:x") + Device("C0.3", "fw:three psr:x"),
       [](UsbSim& s) {
         // Failing port 2 drops only that device, so the device on port 3 supplies the tag.
         s.SetFaultHook([](const Request& q, Reply& a) {
           if (q.kind == RequestKind::ConnectionInformation && q.port == 2) a.ok = FALSE;
         });
       },
       "FW:THREE PSR:X", "C0:1 C0:2 C0:3 C0:4"},
  });
}

// An empty controller list means no controller path opens. The text given before the scan must
// survive untouched, and no driver request is made.
TEST(ScanOrder, NoControllerOpensLeavesTheTextAlone) {
  UsbSim sim(usbtree::ParseUsbTree("[USB]\nControllers=\n"));
  ScanResult r = RunScan(sim, "KEPT");
  EXPECT_EQ(r.tag, "KEPT");
  EXPECT_EQ(r.requests.size(), 0u);
  EXPECT_EQ(r.opens, 10u) << "all ten paths are tried";
  EXPECT_EQ(r.problems, "");
}

// With controllers 0 and 9, each scan makes 10 controller opens plus one open per root hub: 10 + 2
// = 12. The second scan's counts match the first, so nothing from the first scan is reused. Each
// root hub is asked its name twice, giving 2 × 2 = 4.
TEST(ScanOrder, EveryScanTriesAllTenPaths) {
  UsbSim sim(usbtree::ParseUsbTree("[USB]\nControllers=0,9\n"));
  ScanResult first = RunScan(sim);
  ScanResult second = RunScan(sim);
  EXPECT_EQ(first.opens, 12u) << "ten controller paths and two root hubs";
  EXPECT_EQ(second.opens, 12u);
  EXPECT_EQ(CountKind(second.requests, RequestKind::RootHubName), 4u);
}

// Name queries: the fixed part's length, failures and a missing terminator.
TEST(NameQueries, FixedPartLengthFailuresAndTerminator) {
  // Normally the hub's own tag wins over the device below it, as in the ScanOrder rows.
  const std::string tree = HubOn("C0.1", "fw:hub psr:hub", 1) + Device("C0.1.1", "fw:below psr:x");
  // Overwrites the ActualLength field, low byte first, in every successful reply of that kind. The
  // field sits at offset 0 for root-hub names and at offset 4 for connection names.
  auto actualLength = [](RequestKind kind, uint32_t value) {
    return [kind, value](UsbSim& s) {
      s.SetFaultHook([kind, value](const Request& q, Reply& a) {
        const size_t at = kind == RequestKind::RootHubName ? 0 : 4;
        if (q.kind == kind && a.ok)
          for (int i = 0; i < 4; ++i) a.out[at + i] = static_cast<uint8_t>(value >> (8 * i));
      });
    };
  };
  // Fails the second request of that kind, the one that asks for the whole name.
  auto failSecond = [](RequestKind kind) {
    return [kind](UsbSim& s) {
      s.SetFaultHook([kind](const Request& q, Reply& a) {
        if (q.kind == kind && q.sequence == 2) a.ok = FALSE;
      });
    };
  };
  // If the root hub's name is lost, its controller contributes nothing: empty tag, no port asked.
  // A lost downstream name turns the hub into a plain device: its own string is scanned at its
  // port, but nothing below it is visited.
  RunRows({
      {"names answered normally", tree, nullptr, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0:2 C0:3 C0:4"},
      {"root hub name request fails", tree, [](UsbSim& s) { s.HubAt("C0").name.clear(); }, "", ""},
      {"root hub second name request fails", tree, failSecond(RequestKind::RootHubName), "", ""},
      {"downstream ActualLength 0: a plain device", tree, actualLength(RequestKind::ConnectionName, 0),
       "FW:HUB PSR:HUB", "C0:1 C0:2 C0:3 C0:4"},
      {"downstream second name request fails: a plain device", tree, failSecond(RequestKind::ConnectionName),
       "FW:HUB PSR:HUB", "C0:1 C0:2 C0:3 C0:4"},
      // The names fill their blocks exactly (16 and 24 bytes), so a read past
      // the end reaches the simulator's inaccessible page.
      {"root hub name without terminator ends at the block's end", tree,
       [](UsbSim& s) {
         // "ROOT_H" is 6 UTF-16 characters: 4 + 2 × 6 = 16 bytes, with no room left for a
         // terminator.
         s.HubAt("C0").name = u"ROOT_H";
         s.HubAt("C0").nameUnterminated = true;
       },
       "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0:2 C0:3 C0:4"},
      {"downstream name without terminator ends at the block's end", tree,
       [](UsbSim& s) {
         // "HUB_C0.1" is 8 characters: 8 + 2 × 8 = 24 bytes, again without a terminator.
         s.HubAt("C0.1").name = u"HUB_C0.1";
         s.HubAt("C0.1").nameUnterminated = true;
       },
       "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0:2 C0:3 C0:4"},
  });
}

// The first answer's ActualLength on either side of the fixed part's size:
// equal to it is refused before a second request, one more is accepted and
// asked for (its one-character name then names no hub that opens).
TEST(NameQueries, ActualLengthOfTheFixedPartIsRefusedAndOneMoreAccepted) {
  const std::string tree = HubOn("C0.1", "fw:hub psr:hub", 1) + Device("C0.1.1", "fw:below psr:x");
  struct LengthRow {
    const char* name;
    RequestKind kind;
    uint32_t actualLength;
    size_t requests;  // name requests of that kind
    const char* tag;
    const char* visited;
  };
  // The fixed parts are 6 bytes for a root-hub name and 10 for a connection name. The `requests`
  // column shows whether a second name request followed. An accepted length that names no hub that
  // opens still leaves the tag empty.
  const LengthRow rows[] = {
      {"root hub 6: refused, the controller contributes nothing", RequestKind::RootHubName, 6, 1, "", ""},
      {"root hub 7: accepted", RequestKind::RootHubName, 7, 2, "", ""},
      {"downstream 10: refused, a plain device", RequestKind::ConnectionName, 10, 1, "FW:HUB PSR:HUB",
       "C0:1 C0:2 C0:3 C0:4"},
      {"downstream 11: accepted, the hub walked by that name", RequestKind::ConnectionName, 11, 2, "",
       "C0:1 C0:2 C0:3 C0:4"},
  };
  for (const LengthRow& row : rows) {
    SCOPED_TRACE(row.name);
    UsbSim sim(usbtree::ParseUsbTree(tree));
    // Only the first reply's ActualLength is changed, so the size of the second request follows
    // from the forged value.
    sim.SetFaultHook([&row](const Request& q, Reply& a) {
      const size_t at = row.kind == RequestKind::RootHubName ? 0 : 4;
      if (q.kind == row.kind && q.sequence == 1 && a.ok)
        for (int i = 0; i < 4; ++i) a.out[at + i] = static_cast<uint8_t>(row.actualLength >> (8 * i));
    });
    ScanResult r = RunScan(sim);
    EXPECT_EQ(CountKind(r.requests, row.kind), row.requests);
    EXPECT_EQ(r.tag, row.tag);
    EXPECT_EQ(PortsVisited(r.requests), row.visited);
    EXPECT_EQ(r.problems, "");
  }
}

TEST(NameQueries, RequestsAtTheFixedPartLengthThenTheWholeName) {
  // A hub with zero ports yields exactly one pair of connection-name requests, besides the root
  // hub's pair.
  UsbSim sim(usbtree::ParseUsbTree(HubOn("C0.1", "x", 0)));
  ScanResult r = RunScan(sim);
  std::vector<std::string> got;
  // Keeps only name requests, formatted as "Kind target:port in N out M" so the whole list
  // compares at once.
  for (const Request& q : r.requests)
    if (q.kind == RequestKind::RootHubName || q.kind == RequestKind::ConnectionName)
      got.push_back(std::string(usbsim::KindName(q.kind)) + " " + q.target + ":" + std::to_string(q.port) + " in " +
                    std::to_string(q.inSize) + " out " + std::to_string(q.outSize));
  // ROOT_HUB0 is 9 characters: 4 + 2 * 10 bytes; HUB_C0.1 is 8: 8 + 2 * 9.
  std::vector<std::string> expected = {
      "RootHubName HCD0:0 in 0 out 6", "RootHubName HCD0:0 in 0 out 24",
      "ConnectionName C0:1 in 10 out 10", "ConnectionName C0:1 in 26 out 26"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.problems, "");
}

// The requests of one device, in order, with their layouts.
TEST(ExactRequests, OneDeviceWithTwoLanguages) {
  // Three string indices are in use: 1, 3 and 4. Each is asked once per language, after string
  // descriptor zero. Every descriptor block is 12 bytes larger than wLength: 9 → 21, 27 → 39, 255
  // → 267.
  UsbSim sim(usbtree::ParseUsbTree(
      "[Hub C0]\nPorts=1\n[Port C0.1]\nManufacturer=1\nConfiguration=3\nInterfaces=0,4\n"
      "Languages=0x0409,0x0411\nString1=m\nString3=fw:a psr:b\nString4=i\n"));
  ScanResult r = RunScan(sim);
  struct Expected {
    RequestKind kind;
    DWORD code;
    const char* target;
    uint32_t port;
    uint16_t wValue, wIndex, wLength;
    DWORD inSize, outSize;
  };
  // The configuration descriptor is read twice: first 9 bytes, then the 27 the tree implies.
  // String requests come only after that, ordered by index, then by language within each index.
  const Expected expected[] = {
      {RequestKind::RootHubName, 0x220408, "HCD0", 0, 0, 0, 0, 0, 6},
      {RequestKind::RootHubName, 0x220408, "HCD0", 0, 0, 0, 0, 0, 24},
      {RequestKind::NodeInformation, 0x220408, "C0", 0, 0, 0, 0, 76, 76},
      {RequestKind::ConnectionInformation, 0x22040C, "C0", 1, 0, 0, 0, 365, 365},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0200, 0, 9, 21, 21},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0200, 0, 27, 39, 39},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0300, 0, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0301, 0x0409, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0301, 0x0411, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0303, 0x0409, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0303, 0x0411, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0304, 0x0409, 255, 267, 267},
      {RequestKind::Descriptor, 0x220410, "C0", 1, 0x0304, 0x0411, 255, 267, 267},
  };
  // ASSERT stops the test before the loop indexes past the table when the counts differ.
  ASSERT_EQ(r.requests.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < r.requests.size(); ++i) {
    const Request& q = r.requests[i];
    const Expected& e = expected[i];
    // Requests are numbered from 1 in the trace, matching their position in the table.
    SCOPED_TRACE("request " + std::to_string(i + 1));
    EXPECT_EQ(q.kind, e.kind) << usbsim::KindName(q.kind);
    EXPECT_EQ(q.code, e.code);
    EXPECT_EQ(q.target, e.target);
    EXPECT_EQ(q.port, e.port);
    EXPECT_EQ(q.wValue, e.wValue);
    EXPECT_EQ(q.wIndex, e.wIndex);
    EXPECT_EQ(q.wLength, e.wLength);
    EXPECT_EQ(q.inSize, e.inSize);
    EXPECT_EQ(q.outSize, e.outSize);
  }
  EXPECT_EQ(r.tag, "FW:A PSR:B");
  EXPECT_EQ(r.problems, "");
}

// Hub names outside ASCII are converted in the ANSI code page and open as
// such; the path block is sized in bytes, not characters (CTest runs this in
// code page 932 as well).
TEST(CodePage, HubNamesOutsideAscii) {
  // A null result has already recorded a failure, either for an unlisted code page or for a
  // Japanese LANG with the wrong ANSI code page.
  const usbtest::CodePageText* cp = usbtest::CurrentCodePage();
  if (!cp) return;
  // The root hub is named "ROOT_" plus two non-ASCII characters. The hub on C0.2 is named by the
  // two characters alone; its Name= line follows HubOn's [Hub C0.2] section.
  const std::string tree = "[Hub C0]\nName=ROOT_" + cp->hubUtf8 + "\nPorts=2\n" + HubOn("C0.2", "plain", 1) +
                           "Name=" + cp->hubUtf8 + "\n" + Device("C0.2.1", "fw:below psr:x");
  UsbSim sim(usbtree::ParseUsbTree(tree));
  // Alignment 1 adds no padding after a block, so the exact byte size of the path block is what
  // this scan exercises.
  sim.SetBlockAlignment(1);
  ScanResult r = RunScan(sim);
  EXPECT_EQ(r.tag, "FW:BELOW PSR:X");
  // The root hub has 2 ports, and the hub on C0.2 has 1, so reaching C0.2:1 shows the converted
  // name opened.
  EXPECT_EQ(PortsVisited(r.requests), "C0:1 C0:2 C0.2:1");
  EXPECT_EQ(r.problems, "");
}

TEST(Handles, OnlyThePathDownToThePortIsOpen) {
  UsbSim sim(usbtree::ParseUsbTree(HubOn("C0.1", "a", 1) + HubOn("C0.1.1", "b", 1) + HubOn("C0.1.1.1", "c", 1) +
                                   Device("C0.1.1.1.1", "fw:deep psr:deep") + HubOn("C0.2", "d", 1)));
  ScanResult r = RunScan(sim);
  // The chain is controller, root hub and three hubs, which makes 5. If the chain's handles stayed
  // open, opening the hub on C0.2 afterwards would raise the peak to 6.
  EXPECT_EQ(r.maxHandles, 5u) << "controller, root hub and three hubs below";
  EXPECT_EQ(r.tag, "FW:DEEP PSR:DEEP");
  EXPECT_EQ(r.problems, "") << "every handle closed, every block freed once";
}

// A port's blocks are released when the port is done, a hub's when the hub
// is: the most blocks alive at once follows the depth of the tree, not the
// number of devices or hubs in it.
TEST(Blocks, ThePeakFollowsTheDepthNotTheNumberOfDevices) {
  // Each device holds a configuration block, a connection block and strings
  // in two languages while its port is walked.
  auto devices = [](const std::string& hub, int count) {
    // Each device has a manufacturer string and the tagged configuration string, both in two
    // languages.
    std::string ini;
    for (int p = 1; p <= count; ++p)
      ini += "[Port " + hub + "." + std::to_string(p) +
             "]\nManufacturer=1\nConfiguration=3\nLanguages=0x0409,0x0411\nString1=m\nString3=fw:x psr:y\n";
    return ini;
  };
  // `count` hubs side by side on the root hub, each with one tagged device below.
  auto hubs = [](int count) {
    std::string ini = "[Hub C0]\nPorts=" + std::to_string(count) + "\n";
    for (int p = 1; p <= count; ++p) {
      const std::string path = "C0." + std::to_string(p);
      ini += HubOn(path, "plain", 1) + Device(path + ".1", "fw:x psr:y");
    }
    return ini;
  };
  // A fresh simulator per tree, returning the most global-heap blocks alive at once during the
  // scan.
  auto peak = [](const std::string& ini) {
    UsbSim sim(usbtree::ParseUsbTree(ini));
    ScanResult r = RunScan(sim);
    EXPECT_EQ(r.problems, "");
    return r.maxBlocks;
  };
  const size_t one = peak("[Hub C0]\nPorts=1\n" + devices("C0", 1));
  // The peak stays at one device's level only if each port's blocks are freed before the next port
  // is walked.
  EXPECT_EQ(peak("[Hub C0]\nPorts=40\n" + devices("C0", 40)), one) << "40 devices on the root hub";
  const size_t oneBelow = peak(HubOn("C0.1", "plain", 1) + devices("C0.1", 1));
  EXPECT_EQ(peak(HubOn("C0.1", "plain", 30) + devices("C0.1", 30)), oneBelow) << "30 devices below a hub";
  // Sibling hubs must not raise the peak, so a hub's blocks are gone before the next hub starts.
  EXPECT_EQ(peak(hubs(20)), peak(hubs(1))) << "20 hubs side by side";
  // The measure sees what the walk holds: one level deeper holds more.
  EXPECT_GT(oneBelow, one);
  // Each extra hub level adds blocks held at once; that is why the equalities above depend on
  // depth alone.
  EXPECT_GT(peak(HubOn("C0.1", "plain", 1) + HubOn("C0.1.1", "plain", 1) + devices("C0.1.1", 1)), oneBelow);
}

// An allocation failure at each place the walk allocates. The tree gives
// most places a block size of their own; `occurrence` picks among equals.
TEST(AllocationFailure, EachPlaceReleasesWhatItHeld) {
  const std::string tree =
      "[Hub C0]\nPorts=2\n"
      "[Port C0.1]\nIsHub=1\nConfiguration=5\nString5=fw:hub psr:hub\n"   // config block 12+18
      "[Hub C0.1]\nName=HB\nPorts=2\n"
      "[Port C0.1.1]\nConfiguration=3\nInterfaces=0,0\nString3=fw:device psr:device\n"  // 12+27
      "[Port C0.1.2]\nInterfaces=\n"
      "[Port C0.2]\nInterfaces=\n";
  // Block sizes below follow the tree. Paths take name length + 5: 9 + 5 for ROOT_HUB0, 2 + 5 for
  // HB. Name texts take name length + 1: 10 and 3. Tagged strings take entry + 2 × (characters +
  // 1): "fw:hub psr:hub" is 14 characters, giving 30.
  const size_t node = sizeof(usbenum::PortNode), entry = usbenum::kStringEntryHeader;
  struct AllocRow {
    const char* name;
    size_t size;
    unsigned occurrence;
    const char* tag;
    const char* visited;
  };
  // PortNode occurrences count in allocation order; the fifth belongs to the last port, C0.2. Each
  // row must still end with no simulator problems, so whatever was held when an allocation failed
  // is released.
  const AllocRow rows[] = {
      {"none fails", 0, 0, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"root hub name block", 24, 1, "", ""},
      {"root hub name text", 10, 1, "", ""},
      {"root hub PortNode", node, 1, "", ""},
      {"root hub node information", 76, 1, "", ""},
      {"root hub path", 9 + 5, 1, "", ""},
      {"connection information of the root's port 1", 365, 1, "", ""},
      {"hub's configuration block", 12 + 18, 1, "FW:DEVICE PSR:DEVICE", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"hub's language list", entry + 4, 1, "FW:DEVICE PSR:DEVICE", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"hub's tagged string", entry + 30, 1, "FW:DEVICE PSR:DEVICE", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"downstream hub name block", 8 + 6, 2, "FW:HUB PSR:HUB", "C0:1 C0:2"},
      {"downstream hub name text", 3, 1, "FW:HUB PSR:HUB", "C0:1 C0:2"},
      {"downstream hub PortNode", node, 2, "", "C0:1 C0:2"},
      {"downstream hub node information", 76, 2, "", "C0:1 C0:2"},
      {"downstream hub path", 2 + 5, 1, "", "C0:1 C0:2"},
      {"device's connection information", 365, 2, "FW:HUB PSR:HUB", "C0:1 C0:2"},
      {"device's configuration block", 12 + 27, 1, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"device's tagged string", entry + 42, 1, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0.1:2 C0:2"},
      {"device's PortNode", node, 3, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0:2"},
      {"last port's PortNode", node, 5, "FW:HUB PSR:HUB", "C0:1 C0.1:1 C0.1:2 C0:2"},
  };
  // Which allocation (by number) has the size and occurrence of a row.
  std::vector<size_t> sizes;
  {
    // Forwards every allocation unchanged and records its size. Recording on a scan where nothing
    // fails maps each row's size and occurrence to an allocation number.
    struct Recorder : UsbSim {
      using UsbSim::UsbSim;
      std::vector<size_t>* sizes = nullptr;
      HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override {
        sizes->push_back(bytes);
        return UsbSim::GlobalAlloc(flags, bytes);
      }
    } recorder(usbtree::ParseUsbTree(tree));
    recorder.sizes = &sizes;
    RunScan(recorder);
  }
  for (const AllocRow& row : rows) {
    SCOPED_TRACE(row.name);
    unsigned number = 0, seen = 0;
    // Yields the 1-based number of the occurrence-th allocation of that size. An occurrence of 0
    // leaves the number at 0.
    for (size_t i = 0; i < sizes.size() && row.occurrence && !number; ++i)
      if (sizes[i] == row.size && ++seen == row.occurrence) number = static_cast<unsigned>(i + 1);
    // Catches a row whose size or occurrence never appears in the recorded scan, which would
    // otherwise test nothing.
    ASSERT_TRUE(row.occurrence == 0 || number != 0) << "no allocation of " << row.size << " bytes, occurrence "
                                                    << row.occurrence;
    UsbSim sim(usbtree::ParseUsbTree(tree));
    // Each fresh simulator numbers allocations the same way as the recorded run. The "none fails"
    // row passes 0 and expects the normal result.
    sim.FailAllocation(number);
    ScanResult r = RunScan(sim);
    EXPECT_EQ(r.tag, row.tag) << "row: " << row.name;
    EXPECT_EQ(PortsVisited(r.requests), row.visited) << "row: " << row.name;
    EXPECT_EQ(r.problems, "") << "row: " << row.name;
  }
}

}  // namespace
