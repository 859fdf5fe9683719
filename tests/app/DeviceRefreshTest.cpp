// Device refresh in the real window: the no-device path and its warning, the
// first of several devices, the file names cut out of the tag text, and the
// address read through the test-engine stand-in.
#include "UpgradeFixture.h"

#include "ResourceIds.h"

namespace {

// The tag most scenarios report. Its file names are in lower case, and the first row of
// TheFileNameLineIsCutOutOfTheTag expects "VRX_0105.xpv/.xdv" from it, because the scan
// upper-cases the tag before cutting.
const char kDefaultTag[] = "fw:VRX_0105.xpv psr:VRX_0105.psr";

// Builds the [Engine] section of a scenario. Count 0 gives only "DeviceCount=0", 1 adds the first
// device's name and 2 adds a second one. A larger count still names only those two.
std::string EngineWithDevices(int count) {
  std::string text = "[Engine]\nDeviceCount=" + std::to_string(count) + "\n";
  if (count >= 1) text += "Device1=VOLMARIX RX\n";
  if (count >= 2) text += "Device2=Second device\n";
  return text;
}

using DeviceRefreshTest = UpgradeWindowTest;

// The remembered file holds four junk bytes, so the engine rejects it. Because it is tested only
// after the start-up refresh, its rejection comes second, after the no-device warning.
TEST_F(DeviceRefreshTest, NoDeviceAtStartUpWarnsOnceThenTestsTheRememberedFile) {
  SetScenario(EngineWithDevices(0) + UsbTreeWithTag(kDefaultTag));
  const std::string rejected = folder_ + "\\not_firmware.dfu";
  HANDLE f = CreateFileA(rejected.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(f, "junk", 4, &written, nullptr);
  CloseHandle(f);
  RememberFirmware(rejected);
  StartWindow();
  // Named f2 because f already holds the handle of the junk file.
  TMajorForm& f2 = *MajorForm;

  ASSERT_EQ(2u, boxes.size()) << "the no-device warning, then the file's rejection";
  EXPECT_EQ(TextOf(IDS_NO_DEVICE), boxes[0].text);
  EXPECT_EQ(TextOf(IDS_CAPTION_NOTE), boxes[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), boxes[0].type);
  EXPECT_EQ(TextOf(IDS_INVALID_FILE), boxes[1].text) << "the remembered file is tested after the refresh";
  EXPECT_STREQ("", Access::FirmwareFileName(f2));

  EXPECT_EQ("", WindowText(f2.DfuDeviceLabel));
  EXPECT_EQ("", WindowText(f2.ConfigInfoLabel));
  EXPECT_EQ("", WindowText(f2.BdAddrInfoLabel));
  EXPECT_FALSE(Access::DevicePresent(f2));
  EXPECT_TRUE(Enabled(f2.RefreshUSBConnectionButton));
  EXPECT_EQ(1u, EngineLog("GetUSBDeviceNames").size()) << "the start-up timer fires once";
  // Without a device no address is read, so the test engine sees no call at all.
  EXPECT_TRUE(TestEngineLog().empty());
}

// The device disappears only after start-up, so just the explicit RefreshDevice calls below see
// the empty scenario.
TEST_F(DeviceRefreshTest, ALaterRefreshWithoutDeviceEmptiesTheViewAndWarnsOnlyWhenAllowed) {
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag));
  StartWindow();
  TMajorForm& f = *MajorForm;
  ASSERT_TRUE(Access::DevicePresent(f));
  ASSERT_NE("", WindowText(f.BdAddrInfoLabel));
  ASSERT_TRUE(boxes.empty());

  SetScenario(EngineWithDevices(0) + UsbTreeWithTag(kDefaultTag));
  struct Row {
    const char* name;
    bool warn;
    size_t boxes;
  } rows[] = {{"warning suppressed", false, 0}, {"warning allowed", true, 1}};
  // Each row first fills the three labels with x, y and z. An emptied label then proves the
  // refresh cleared it, rather than it having been empty already.
  for (const Row& r : rows) {
    f.DfuDeviceLabel->SetCaption("x");
    f.ConfigInfoLabel->SetCaption("y");
    f.BdAddrInfoLabel->SetCaption("z");
    boxes.clear();
    // ShowNoDeviceMessage alone decides whether a refresh without device shows the warning: false
    // gives no box, true gives one.
    Access::ShowNoDeviceMessage(f) = r.warn;
    Access::RefreshDevice(f);
    EXPECT_EQ(r.boxes, boxes.size()) << r.name;
    if (!boxes.empty()) {
      EXPECT_EQ(TextOf(IDS_NO_DEVICE), boxes[0].text) << r.name;
    }
    EXPECT_EQ("", WindowText(f.DfuDeviceLabel)) << r.name;
    EXPECT_EQ("", WindowText(f.ConfigInfoLabel)) << r.name;
    EXPECT_EQ("", WindowText(f.BdAddrInfoLabel)) << r.name;
    EXPECT_FALSE(Access::DevicePresent(f)) << r.name;
    EXPECT_TRUE(Enabled(f.RefreshUSBConnectionButton)) << r.name;
    // DeviceName still holds the name from the start-up refresh, because a refresh that finds no
    // device does not clear it.
    EXPECT_STREQ("VOLMARIX RX", Access::DeviceName(f)) << r.name << ": the last device name stays";
  }
}

TEST_F(DeviceRefreshTest, OfTwoDevicesOnlyTheFirstIsShownAndKept) {
  SetScenario(EngineWithDevices(2) + UsbTreeWithTag(kDefaultTag));
  StartWindow();
  TMajorForm& f = *MajorForm;
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ("VOLMARIX RX", WindowText(f.DfuDeviceLabel));
  EXPECT_STREQ("VOLMARIX RX", Access::DeviceName(f));
  EXPECT_TRUE(Access::DevicePresent(f));
  // With two devices the label shows only Device1. A present device leaves the Refresh button
  // disabled.
  EXPECT_FALSE(Enabled(f.RefreshUSBConnectionButton)) << "a present device disables Refresh";
}

// Without a tag, the file-name line is emptied but the address line keeps its caption, because no
// address read takes place.
TEST_F(DeviceRefreshTest, ADeviceWithoutTagIsNamedButNotAskedForItsAddress) {
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(nullptr));
  StartWindow();
  TMajorForm& f = *MajorForm;
  f.ConfigInfoLabel->SetCaption("stale line");
  f.BdAddrInfoLabel->SetCaption("earlier caption");
  Access::RefreshDevice(f);
  EXPECT_EQ("VOLMARIX RX", WindowText(f.DfuDeviceLabel));
  EXPECT_EQ("", WindowText(f.ConfigInfoLabel));
  EXPECT_EQ("earlier caption", WindowText(f.BdAddrInfoLabel));
  EXPECT_TRUE(TestEngineLog().empty()) << "the test engine must not be called";
  EXPECT_TRUE(Access::DevicePresent(f));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DeviceRefreshTest, AnUntaggedDeviceAfterATaggedOneShowsNoFileNamesAndReadsNoAddress) {
  // The address parts give "00025B12AB34": NAP as four hex digits, UAP as two, LAP as six.
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag("FW:OLD1.XPV PSR:OLD2.PSR") +
              "[TestEngine]\nNAP=0x0002\nUAP=0x5B\nLAP=0x12AB34\n");
  StartWindow();
  TMajorForm& f = *MajorForm;
  ASSERT_NE(std::string::npos, WindowText(f.ConfigInfoLabel).find("OLD1.xpv/.xdv"));
  const std::string firstAddress = TextOf(IDS_LABEL_DEVICE_ADDRESS) + " : 00025B12AB34";
  ASSERT_EQ(firstAddress, WindowText(f.BdAddrInfoLabel));

  // Another device, which reports no tag, and whose address would differ.
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(nullptr) +
              "[TestEngine]\nNAP=0x0A0B\nUAP=0x0C\nLAP=0x0D0E0F\n");
  ClearLogs();
  Access::RefreshDevice(f);
  EXPECT_EQ("", WindowText(f.ConfigInfoLabel)) << "the earlier device's file names are left";
  EXPECT_TRUE(TestEngineLog().empty()) << "an address was read for a device without tag";
  // No address is read for it: the line keeps what it showed (empty after
  // a refresh without device, see below), and never one of this device.
  EXPECT_EQ(firstAddress, WindowText(f.BdAddrInfoLabel));
  // The stored address also stays that of the first device.
  EXPECT_STREQ("00025B12AB34", Access::BdAddress(f));
  EXPECT_TRUE(Access::DevicePresent(f));
}

// Each row first restores a readable address and then empties the view with a no-device refresh.
// Only after that does it make the read fail: the read returns 0, or the open returns 0.
TEST_F(DeviceRefreshTest, AfterARefreshWithoutDeviceAFailedAddressReadShowsNoAddress) {
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag) +
              "[TestEngine]\nNAP=0x0002\nUAP=0x5B\nLAP=0x12AB34\n");
  StartWindow();
  TMajorForm& f = *MajorForm;
  ASSERT_EQ(TextOf(IDS_LABEL_DEVICE_ADDRESS) + " : 00025B12AB34", WindowText(f.BdAddrInfoLabel));

  struct Row {
    const char* name;
    const char* testEngine;  // the failing read of the second refresh
  } rows[] = {{"read gives 0", "ReadResult=0\n"}, {"open gives 0", "OpenOK=0\n"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A device with an address, then none: the view is emptied.
    SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag) +
                "[TestEngine]\nNAP=0x0002\nUAP=0x5B\nLAP=0x12AB34\n");
    Access::RefreshDevice(f);
    ASSERT_STREQ("00025B12AB34", Access::BdAddress(f));
    SetScenario(EngineWithDevices(0) + UsbTreeWithTag(kDefaultTag));
    // The warning is suppressed so that the check after the loop can expect no box at all.
    Access::ShowNoDeviceMessage(f) = false;
    Access::RefreshDevice(f);
    ASSERT_EQ("", WindowText(f.BdAddrInfoLabel));

    // A tagged device whose address cannot be read.
    SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag) + "[TestEngine]\n" + r.testEngine);
    ClearLogs();
    Access::RefreshDevice(f);
    EXPECT_FALSE(TestEngineLog().empty()) << "the address was not asked for";
    EXPECT_EQ("", WindowText(f.BdAddrInfoLabel)) << "the earlier device's address is shown";
    EXPECT_STREQ("", Access::BdAddress(f));
    EXPECT_NE("", WindowText(f.ConfigInfoLabel));
    EXPECT_TRUE(Access::DevicePresent(f));
  }
  EXPECT_TRUE(boxes.empty());
}

// With real USB enumeration and no host controller there is no tag, so no address is read. The
// device name still comes from the engine's list.
TEST_F(DeviceRefreshTest, WithTheRealEnumerationAndNoHostControllerTheRefreshIsHarmless) {
  SetScenario(EngineWithDevices(1));
  UseRealUsb();
  // If \\.\HCD0 opens, a controller is there and the expected empty result cannot be checked, so
  // the test is skipped.
  HANDLE hcd = CreateFileA("\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (hcd != INVALID_HANDLE_VALUE) {
    CloseHandle(hcd);
    GTEST_SKIP() << "a host controller answers in this Wine session";
  }
  StartWindow();
  TMajorForm& f = *MajorForm;
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ("VOLMARIX RX", WindowText(f.DfuDeviceLabel));
  EXPECT_EQ("", WindowText(f.ConfigInfoLabel));
  EXPECT_EQ("", WindowText(f.BdAddrInfoLabel));
  EXPECT_TRUE(TestEngineLog().empty()) << "no tag, so no address is read";
  EXPECT_TRUE(Access::DevicePresent(f));
}

// A row whose firmware and psr are both null picks the longest-tag case, whose expected line is
// built in the loop.
struct TagRow {
  const char* name;
  const char* tag;  // as the device reports it; the scan upper-cases it
  const char* firmware;
  const char* psr;
};

// Rows traced: "FW:AB.XPV12.XPV" is cut at the first ".XPV", giving "AB". Without ".XPV", the name
// runs to the end of the tag and ".xpv/.xdv" is appended. A blank after "FW:" stays part of the
// name.
TEST_F(DeviceRefreshTest, TheFileNameLineIsCutOutOfTheTag) {
  // A USB string holds at most 126 characters: without endings, each name
  // runs to the end of such a tag, and nothing is cut.
  const std::string longFw(59, 'F'), longPsr(59, 'P');
  // 3 + 59 + 5 + 59 = 126 characters, asserted again in the loop.
  const std::string longTag = "FW:" + longFw + " PSR:" + longPsr;
  const TagRow rows[] = {
      {"lower-case tag", kDefaultTag, "VRX_0105.xpv/.xdv", "VRX_0105.psr"},
      {"PSR before FW", "PSR:CD34.PSR FW:AB12.XPV", "AB12.xpv/.xdv", "CD34.psr"},
      {"blank after FW:", "FW: AB12.XPV PSR:CD34.PSR", " AB12.xpv/.xdv", "CD34.psr"},
      {".XPV twice", "FW:AB.XPV12.XPV PSR:CD34.PSR", "AB.xpv/.xdv", "CD34.psr"},
      {"no .XPV", "FW:AB12 PSR:CD34.PSR", "AB12 PSR:CD34.PSR.xpv/.xdv", "CD34.psr"},
      {"no .PSR", "PSR:CD34 FW:AB12.XPV", "AB12.xpv/.xdv", "CD34 FW:AB12.XPV.psr"},
      {"longest tag without endings", longTag.c_str(), nullptr, nullptr},
  };
  // The window starts with a tagged device. Each row then swaps only the tag and refreshes the
  // same window.
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag));
  StartWindow();
  TMajorForm& f = *MajorForm;
  const std::string fwLabel = TextOf(IDS_LABEL_FIRMWARE_FILE), psrLabel = TextOf(IDS_LABEL_PSR_FILE);
  for (const TagRow& r : rows) {
    SetScenario(EngineWithDevices(1) + UsbTreeWithTag(r.tag));
    Access::RefreshDevice(f);
    std::string expected;
    if (r.firmware) {
      // The two parts of the line are joined by eight blanks.
      expected = fwLabel + " : " + r.firmware + "        " + psrLabel + " : " + r.psr;
    } else {
      ASSERT_EQ(126u, longTag.size());
      expected = fwLabel + " : " + longFw + " PSR:" + longPsr + ".xpv/.xdv        " + psrLabel +
                 " : " + longPsr + ".psr";
    }
    EXPECT_EQ(expected, WindowText(f.ConfigInfoLabel)) << "row " << r.name;
    EXPECT_TRUE(Access::DevicePresent(f)) << "row " << r.name;
  }
  EXPECT_TRUE(boxes.empty());
}

// The test engine's log with each handle replaced by "<h>", after checking
// that every call after the open names the handle the open gave.
std::vector<std::string> CallsWithoutHandles(const std::vector<std::string>& log) {
  std::vector<std::string> calls;
  std::string handle;
  for (const std::string& line : log) {
    // Only "read" and "close" lines carry a handle after the verb. The first one seen becomes the
    // reference that every later one must match, and a handle of "0" is refused.
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    if (verb == "read" || verb == "close") {
      const std::string h = line.substr(blank + 1);
      if (handle.empty()) handle = h;
      EXPECT_EQ(handle, h) << line;
      EXPECT_NE("0", h) << line;
      calls.push_back(verb + " <h>");
    } else {
      // Other lines, such as the open, are kept word for word.
      calls.push_back(line);
    }
  }
  return calls;
}

// The calls are compared after CallsWithoutHandles, so they use "<h>" in place of a handle.
struct AddressRow {
  const char* name;
  const char* testEngine;  // [TestEngine] keys
  const char* address;     // "" when none is read
  std::vector<std::string> calls;
};

// The open call exactly as the test engine logs it, arguments included.
const char kOpen[] = "open 2 \\\\.\\csr0 115200 1000 1000";
// LAP 0xFF12AB34 still gives "12AB34", so only the low 24 bits count. Values below 16 are padded,
// as 0x0C gives "0C", and hex letters come out upper case. When the open returns 0 nothing is read
// or closed. A failed read is still followed by a close.
const AddressRow kAddressRows[] = {
    {"Example", "NAP=0x0002\nUAP=0x5B\nLAP=0x12AB34\n", "00025B12AB34", {kOpen, "read <h>", "close <h>"}},
    {"LapTopByteIgnored", "NAP=0x0002\nUAP=0x5B\nLAP=0xFF12AB34\n", "00025B12AB34",
     {kOpen, "read <h>", "close <h>"}},
    {"BytesBelow16", "NAP=0x0A0B\nUAP=0x0C\nLAP=0x0D0E0F\n", "0A0B0C0D0E0F",
     {kOpen, "read <h>", "close <h>"}},
    {"UpperCaseLetters", "NAP=0xabcd\nUAP=0xef\nLAP=0xfedcba\n", "ABCDEFFEDCBA",
     {kOpen, "read <h>", "close <h>"}},
    {"OpenGivesZero", "OpenOK=0\n", "", {kOpen}},
    {"ReadGivesZero", "ReadResult=0\n", "", {kOpen, "read <h>", "close <h>"}},
    {"ReadGivesTwo", "ReadResult=2\n", "", {kOpen, "read <h>", "close <h>"}},
};

// Makes gtest print a row by its name instead of its raw bytes.
void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }

// One window per process: a window takes seconds to go away under Wine.
class AddressTest : public UpgradeWindowTest, public ::testing::WithParamInterface<AddressRow> {};

TEST_P(AddressTest, IsReadThroughTheTestEngineWhichIsAlwaysClosed) {
  const AddressRow& r = GetParam();
  SetScenario(EngineWithDevices(1) + UsbTreeWithTag(kDefaultTag) + "[TestEngine]\n" + r.testEngine);
  StartWindow();
  TMajorForm& f = *MajorForm;
  EXPECT_STREQ(r.address, Access::BdAddress(f));
  const std::string line =
      *r.address ? TextOf(IDS_LABEL_DEVICE_ADDRESS) + " : " + r.address : std::string();
  EXPECT_EQ(line, WindowText(f.BdAddrInfoLabel));
  EXPECT_EQ(r.calls, CallsWithoutHandles(TestEngineLog()));

  // A later refresh that reads no address leaves the label as it was.
  if (!*r.address) {
    // This step only runs for rows that read no address; the failing read must leave the earlier
    // caption alone.
    f.BdAddrInfoLabel->SetCaption("earlier caption");
    Access::RefreshDevice(f);
    EXPECT_EQ("earlier caption", WindowText(f.BdAddrInfoLabel));
  }
}

// Each instance is named after its row, for example
// Rows/AddressTest.IsReadThroughTheTestEngineWhichIsAlwaysClosed/OpenGivesZero.
INSTANTIATE_TEST_SUITE_P(Rows, AddressTest, ::testing::ValuesIn(kAddressRows),
                         [](const ::testing::TestParamInfo<AddressRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
