// The TESTENGINE.DLL stand-in, called through the program's by-ordinal import:
// the address it reads, the failures a scenario asks for and its call log.
#include "TestEngine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Set up like the scenario reader's fixture, but no file is written here: each case writes its own
// [TestEngine] section, and one case removes the variable instead.
class TestEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // CTest runs every case as its own process, in parallel: one file set each.
    const std::string base = std::string(dir) + "testengine_test_" +
                             std::to_string(GetCurrentProcessId());
    file_ = base + ".ini";
    log_ = base + ".log";
    DeleteFileA(file_.c_str());
    DeleteFileA(log_.c_str());
    SetEnvironmentVariableA("KAVI_SCENARIO", file_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
    DeleteFileA(file_.c_str());
    DeleteFileA(log_.c_str());
  }
  // Writes the [TestEngine] section with the given extra lines and the log key.
  void WriteScenario(const std::string& lines) {
    // The file is truncated on each call, so each row of a loop sees only its own keys.
    std::ofstream(file_) << "[TestEngine]\nLog=" << log_ << "\n" << lines;
  }
  // Returns the whole log, or an empty string when there is no log file.
  std::string Log() {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string file_, log_;
};

TEST_F(TestEngineTest, ReadsTheScenarioAddressAndLogsEveryCall) {
  WriteScenario("NAP=0x1234\nUAP=0x07\nLAP=0x00ABCDEF\nReadResult=1\n");
  // The five open arguments are logged in call order after the word open.
  uint32_t handle = TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000);
  ASSERT_NE(0u, handle);
  uint32_t lap = 0;
  uint8_t uap = 0;
  uint16_t nap = 0;
  EXPECT_EQ(1, TestEngineReadBdAddr(handle, &lap, &uap, &nap));
  EXPECT_EQ(0x00ABCDEFu, lap);
  EXPECT_EQ(0x07, uap);
  EXPECT_EQ(0x1234, nap);
  EXPECT_EQ(1, TestEngineClose(handle));
  // Later log lines name the handle in decimal, so the expected log is built from the value
  // returned; the read's results do not appear in it.
  const std::string h = std::to_string(handle);
  EXPECT_EQ("open 2 \\\\.\\csr0 115200 1000 1000\nread " + h + "\nclose " + h + "\n", Log());
}

TEST_F(TestEngineTest, DefaultsWithoutScenarioFile) {
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  // With no scenario the open still succeeds, and the read gives the built-in parts checked below.
  uint32_t handle = TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000);
  ASSERT_NE(0u, handle);
  uint32_t lap = 0;
  uint8_t uap = 0;
  uint16_t nap = 0;
  EXPECT_EQ(1, TestEngineReadBdAddr(handle, &lap, &uap, &nap));
  EXPECT_EQ(0x00A1B2C3u, lap);
  EXPECT_EQ(0x5B, uap);
  EXPECT_EQ(0x0002, nap);
  EXPECT_EQ(1, TestEngineClose(handle));
}

TEST_F(TestEngineTest, RefusedOpenGivesHandleZero) {
  WriteScenario("OpenOK=0\n");
  // A refused open is still logged, with the same arguments as a successful one.
  EXPECT_EQ(0u, TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000));
  EXPECT_EQ("open 2 \\\\.\\csr0 115200 1000 1000\n", Log());
}

// A scenario's ReadResult comes back unchanged; the parts are written even on
// failure, so a caller that ignores the result cannot pass unseen.
TEST_F(TestEngineTest, ReadResultAndPartsAsConfigured) {
  struct Row {
    const char* name;
    const char* lines;
    int32_t result;
    uint32_t lap;
    uint8_t uap;
    uint16_t nap;
  };
  // Rows without LAP, UAP or NAP expect the defaults. 0xFFA1B2C3 shows that the LAP is not cut to
  // 24 bits.
  const Row rows[] = {
      {"success", "ReadResult=1\nLAP=0x123456\nUAP=0x9A\nNAP=0xBCDE\n", 1, 0x123456, 0x9A, 0xBCDE},
      {"fails with 0", "ReadResult=0\n", 0, 0x00A1B2C3, 0x5B, 0x0002},
      {"fails with 2", "ReadResult=2\n", 2, 0x00A1B2C3, 0x5B, 0x0002},
      {"LAP top byte kept", "LAP=0xFFA1B2C3\n", 1, 0xFFA1B2C3, 0x5B, 0x0002},
      {"small bytes", "LAP=0x010203\nUAP=0x04\nNAP=0x0506\n", 1, 0x010203, 0x04, 0x0506},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file is rewritten before every open, so each handle must see the current row's file and
    // not values from an earlier row.
    WriteScenario(row.lines);
    uint32_t handle = TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000);
    ASSERT_NE(0u, handle);
    uint32_t lap = 0;
    uint8_t uap = 0;
    uint16_t nap = 0;
    EXPECT_EQ(row.result, TestEngineReadBdAddr(handle, &lap, &uap, &nap));
    EXPECT_EQ(row.lap, lap);
    EXPECT_EQ(row.uap, uap);
    EXPECT_EQ(row.nap, nap);
    EXPECT_EQ(1, TestEngineClose(handle));
  }
}

TEST_F(TestEngineTest, HandlesAreDistinctAndOnlyOpenOnesAnswer) {
  // Only the log key is written, so every value takes its default.
  WriteScenario("");
  uint32_t first = TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000);
  uint32_t second = TestEngineOpen(2, "\\\\.\\csr0", 115200, 1000, 1000);
  ASSERT_NE(0u, first);
  ASSERT_NE(0u, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(1, TestEngineClose(first));
  // These start values differ from every default, so they show whether a refused read touches its
  // outputs.
  uint32_t lap = 0x11111111;
  uint8_t uap = 0x22;
  uint16_t nap = 0x3333;
  EXPECT_EQ(0, TestEngineReadBdAddr(first, &lap, &uap, &nap)) << "read after close";
  EXPECT_EQ(0x11111111u, lap) << "a refused read writes nothing";
  // Close gives 1 only for an open handle. Closing first does not affect second, which still reads
  // and closes with 1.
  EXPECT_EQ(0, TestEngineClose(first)) << "second close of one handle";
  EXPECT_EQ(1, TestEngineReadBdAddr(second, &lap, &uap, &nap));
  EXPECT_EQ(1, TestEngineClose(second));
}

}  // namespace
