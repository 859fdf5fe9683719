// The scenario reader: values, defaults, number notations, lists and the log.
#include "Scenario.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each case gets a fresh scenario file in the temp directory, with KAVI_SCENARIO pointing at it,
// so every scenario:: call in the case reads that file.
class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // CTest runs every case as its own process, in parallel: one file set each.
    const std::string base = std::string(dir) + "scenario_test_" +
                             std::to_string(GetCurrentProcessId());
    file_ = base + ".ini";
    log_ = base + ".log";
    // Leftovers from an earlier process with the same id are removed first, so the log check
    // starts with no log file.
    DeleteFileA(file_.c_str());
    DeleteFileA(log_.c_str());
    // The temporary stream closes at the end of this statement, before any read. The keys give a
    // plain value, an empty one, a hex one, a number with trailing letters and a mixed list, and
    // Log names the file AppendLog writes.
    std::ofstream(file_) << "[Engine]\nDeviceCount=2\nDevice1=First\nEmpty=\n"
                            "Hex=0x5B\nBad=12ab\nList=0x0409, 1041,x,3\n"
                            "Log=" << log_ << "\n";
    SetEnvironmentVariableA("KAVI_SCENARIO", file_.c_str());
  }
  void TearDown() override {
    // A null value removes the variable again.
    SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
    DeleteFileA(file_.c_str());
    DeleteFileA(log_.c_str());
  }
  std::string file_, log_;
};

TEST_F(ScenarioTest, ReadsValuesAndFallsBackToDefaults) {
  EXPECT_EQ("First", scenario::ReadString("Engine", "Device1", "dflt"));
  EXPECT_EQ("", scenario::ReadString("Engine", "Empty", "dflt")) << "an empty value is not missing";
  EXPECT_EQ("dflt", scenario::ReadString("Engine", "Device9", "dflt"));
  EXPECT_EQ("dflt", scenario::ReadString("NoSuch", "Device1", "dflt"));
  EXPECT_EQ(2, scenario::ReadInt("Engine", "DeviceCount", 7));
  EXPECT_EQ(0x5B, scenario::ReadInt("Engine", "Hex", 7));
  EXPECT_EQ(7, scenario::ReadInt("Engine", "Bad", 7)) << "trailing garbage is no number";
  EXPECT_EQ(7, scenario::ReadInt("Engine", "Empty", 7));
  EXPECT_TRUE(scenario::HasSection("Engine"));
  EXPECT_FALSE(scenario::HasSection("USB"));
}

TEST_F(ScenarioTest, ListsSkipWhatIsNoNumber) {
  // "x" is skipped while 0x0409, 1041 and 3 are kept. A missing key gives the default, but an
  // empty value gives an empty list.
  EXPECT_EQ((std::vector<long>{0x409, 1041, 3}), scenario::ReadIntList("Engine", "List", {}));
  EXPECT_EQ((std::vector<long>{0}), scenario::ReadIntList("USB", "Controllers", {0}));
  EXPECT_EQ((std::vector<long>{}), scenario::ReadIntList("Engine", "Empty", {5}));
}

TEST_F(ScenarioTest, WithoutTheVariableEverythingIsDefault) {
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  EXPECT_EQ("", scenario::FilePath());
  EXPECT_EQ(1, scenario::ReadInt("Engine", "DeviceCount", 1));
  scenario::AppendLog("Engine", "nothing");  // no file named: must not write
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(log_.c_str()));
}

TEST_F(ScenarioTest, UnixPathsGoThroughDriveZ) {
  // The leading slash maps to drive Z, and each slash becomes a backslash.
  SetEnvironmentVariableA("KAVI_SCENARIO", "/tmp/x/s.ini");
  EXPECT_EQ("Z:\\tmp\\x\\s.ini", scenario::FilePath());
}

TEST_F(ScenarioTest, LogGetsOneLinePerCall) {
  scenario::AppendLog("Engine", "CreateUSB VOLMARIX RX");
  scenario::AppendLog("Engine", "StartManifest");
  std::ifstream in(log_);
  std::stringstream all;
  all << in.rdbuf();
  // Only the text goes into the log, one line per call in call order; the section name is not
  // written.
  EXPECT_EQ("CreateUSB VOLMARIX RX\nStartManifest\n", all.str());
}

}  // namespace
