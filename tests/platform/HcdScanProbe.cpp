// Run by hcd-driver-test.sh once the driver is installed for the scenario in
// KAVI_SCENARIO: the program's own USB scan, on the real Win32 calls, must
// leave the tag that the scenario's [Expect] section names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Scenario.h"
#include "enum.h"

namespace {

TEST(HcdScan, FindsTheScenarioTag) {
  ASSERT_TRUE(scenario::HasSection("Expect")) << "KAVI_SCENARIO names a scenario with [Expect]";
  const std::string expected = scenario::ReadString("Expect", "FirmwareTagText", "(missing)");
  std::memset(FirmwareTagText, 0, sizeof FirmwareTagText);
  ScanUsbControllers();
  EXPECT_EQ(expected, std::string(FirmwareTagText));
  // A second scan walks everything again and finds the same.
  std::memset(FirmwareTagText, 0, sizeof FirmwareTagText);
  ScanUsbControllers();
  EXPECT_EQ(expected, std::string(FirmwareTagText)) << "second scan";
}

}  // namespace
