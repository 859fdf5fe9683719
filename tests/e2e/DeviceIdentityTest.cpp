// The device's identity as the shipped program reads it through the
// simulated USB host controller: firmware and PSR file names from the tag
// string of the device found last in walk order, and the device address.
// Run by device-identity-test.sh, once per tree in device-scenarios/, in a
// Wine session whose driver was given that tree.
#include <gtest/gtest.h>

#include <vector>

#include "Scenario.h"
#include "UpgraderFixture.h"

using namespace e2e;

namespace {

// What the window shows for each tree; nullptr: the line stays empty.
struct Expected {
  const char* tree;  // scenario file name without ".ini"
  const char* firmware;
  const char* psr;
  const char* address;
};
const Expected kExpected[] = {
    {"tag-last", "VRX_0107.xpv/.xdv", "VRX_0107.psr", "00025B12AB34"},
    {"no-tag", nullptr, nullptr, nullptr},
    {"hub-name-fails", "FIRST.xpv/.xdv", "FIRST.psr", "00025BA1B2C3"},
    {"two-controllers", "CTRL2.xpv/.xdv", "CTRL2.psr", "A0B107000102"},
};

bool HostControllerPresent() {
  for (int i = 0; i < 10; ++i) {
    char path[16];
    snprintf(path, sizeof path, "\\\\.\\HCD%d", i);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
  }
  return false;
}

// The first word of each line of a log.
std::vector<std::string> FirstWords(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (!line.empty()) out.push_back(line.substr(0, line.find_first_of(" \r")));
    at = end + 1;
  }
  return out;
}

class DeviceIdentityTest : public UpgraderTest {
 protected:
  void SetUp() override {
    UpgraderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!HostControllerPresent()) {
      // The script that installs the driver asks for it; a bare run may skip.
      char required[4] = "";
      GetEnvironmentVariableA("KAVI_E2E_REQUIRE_HCD", required, sizeof required);
      ASSERT_STRNE(required, "1") << "the simulated host controller did not load";
      GTEST_SKIP() << "the simulated host controller is not loaded in this Wine session "
                      "(device-identity-test.sh installs it with scripts/install-hcd.sh)";
    }
    const std::string source = scenario::FilePath();
    ASSERT_FALSE(source.empty()) << "KAVI_SCENARIO names the tree the driver was given";
    std::string name = source.substr(source.find_last_of("\\/") + 1);
    name = name.substr(0, name.rfind('.'));
    for (const Expected& e : kExpected)
      if (name == e.tree) expected_ = &e;
    ASSERT_NE(expected_, nullptr) << "no expectations for the tree \"" << name << "\"";
    source_ = uidriver::Widen(source);
    testEngineLog_ = temp_.File(L"testengine.log");
    settings_.Remove();
  }

  // The program gets the session's scenario with the test engine's log and
  // the given changes of the test engine's keys.
  void UseScenario(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& testEngineKeys) {
    ASSERT_TRUE(CopyFileW(source_.c_str(), scenario_.c_str(), FALSE));
    DeleteFileW(testEngineLog_.c_str());
    WritePrivateProfileStringW(L"TestEngine", L"Log", testEngineLog_.c_str(), scenario_.c_str());
    for (const auto& [key, value] : testEngineKeys)
      WritePrivateProfileStringW(L"TestEngine", key, value, scenario_.c_str());
  }

  std::string ConfigLine() const {
    if (!expected_->firmware) return "";
    return Shown(30231) + " : " + expected_->firmware + "        " + Shown(30232) + " : " + expected_->psr;
  }

  const Expected* expected_ = nullptr;
  std::wstring source_;
  std::wstring testEngineLog_;
};

}  // namespace

TEST_F(DeviceIdentityTest, ShownAsTheHostControllerReportsIt) {
  SCOPED_TRACE(expected_->tree);
  ASSERT_NO_FATAL_FAILURE(UseScenario({}));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(2));
  EXPECT_EQ(app_.Text(Ctl::DfuDeviceLabel), "VOLMARIX RX");
  EXPECT_EQ(app_.Text(Ctl::ConfigInfoLabel), ConfigLine());
  EXPECT_EQ(app_.Text(Ctl::BdAddrInfoLabel),
            expected_->address ? Shown(30233) + " : " + expected_->address : "");
  const std::string log = ReadTextFile(testEngineLog_);
  const std::vector<std::string> calls =
      expected_->firmware ? std::vector<std::string>{"open", "read", "close"} : std::vector<std::string>{};
  EXPECT_EQ(FirstWords(log), calls) << log;
  app_.Screenshot(std::string("device-") + expected_->tree);
}

TEST_F(DeviceIdentityTest, AddressThatCannotBeReadLeavesItsLineEmpty) {
  // One tagged tree is enough: the address read does not depend on the tree.
  if (std::string(expected_->tree) != "tag-last") GTEST_SKIP() << "checked with the tree tag-last";
  struct Row {
    const wchar_t* key;
    const wchar_t* value;
    std::vector<std::string> calls;
  } const rows[] = {
      {L"OpenOK", L"0", {"open"}},
      {L"ReadResult", L"0", {"open", "read", "close"}},
      {L"ReadResult", L"2", {"open", "read", "close"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(uidriver::Narrow(row.key) + "=" + uidriver::Narrow(row.value));
    ASSERT_NO_FATAL_FAILURE(UseScenario({{row.key, row.value}}));
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(ExpectRow(2));
    EXPECT_EQ(app_.Text(Ctl::ConfigInfoLabel), ConfigLine());
    EXPECT_EQ(app_.Text(Ctl::BdAddrInfoLabel), "");
    const std::string log = ReadTextFile(testEngineLog_);
    EXPECT_EQ(FirstWords(log), row.calls) << log;
    app_.Process().Kill();
  }
}
