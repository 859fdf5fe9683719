// The engine's code-name tables: sizes, group boundaries, naming and the
// lookups' behaviour outside the tables.
#include "EngineNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace {

// The signature that all three lookups share, so one row table can use any of them.
typedef const char* (*LookupFn)(int32_t);

struct NameRow {
  const char* row;
  LookupFn lookup;
  int32_t value;
  const char* expected;
};

// Both ends of every table and of every group, so that a missing or extra
// name anywhere shifts at least one row.
const NameRow kNames[] = {
    {"result 0", ResultCodeName, 0, "success"},
    {"result 1", ResultCodeName, 1, "aborted"},
    {"result 2", ResultCodeName, 2, "fail_unknown"},
    {"result 8", ResultCodeName, 8, "fail_no_download"},
    {"result 9", ResultCodeName, 9, "fail_file_create"},
    {"result 16", ResultCodeName, 16, "fail_file_product"},
    {"result 17", ResultCodeName, 17, "fail_reply_short"},
    {"result 18", ResultCodeName, 18, "fail_reply_long"},
    {"result 19", ResultCodeName, 19, "fail_dfu_target"},
    {"result 29", ResultCodeName, 29, "fail_dfu_vendor_num"},
    {"result 30", ResultCodeName, 30, "fail_dfu_vendor_str"},
    {"result 34", ResultCodeName, 34, "fail_dfu_stalledpkt"},
    {"result 35", ResultCodeName, 35, "fail_usb_open"},
    {"result 43", ResultCodeName, 43, "fail_usb_buffer"},
    {"result 44", ResultCodeName, 44, "fail_hci_unknown_cmd"},
    {"result 62", ResultCodeName, 62, "fail_hci_term_user"},
    {"result 79", ResultCodeName, 79, "fail_hci_lmp_not_allowed"},
    {"result 80", ResultCodeName, 80, "fail_hci_unknown"},
    {"result 81", ResultCodeName, 81, "fail_mode_no_dfu"},
    {"result 85", ResultCodeName, 85, "fail_mode_not_manifest"},
    {"result 86", ResultCodeName, 86, "fail_com_open"},
    {"result 97", ResultCodeName, 97, "fail_com_mismatched"},
    {"result 98", ResultCodeName, 98, "fail_bccmd_no_such_varid"},
    {"result 107", ResultCodeName, 107, "fail_bccmd_unknown"},
    {"result 108", ResultCodeName, 108, "fail_btw_error"},
    {"result 109", ResultCodeName, 109, "fail_btw_not_suppored"},
    {"result 117", ResultCodeName, 117, "fail_btw_status_long"},
    {"operation 0", OperationName, 0, "ready"},
    {"operation 4", OperationName, 4, "reconfigure_checking"},
    {"operation 9", OperationName, 9, "download_progress"},
    {"operation 10", OperationName, 10, "download_verify"},
    {"operation 15", OperationName, 15, "recover_fail"},
    {"sub-operation 0", SubOperationName, 0, "no_sub_operation"},
    {"sub-operation 5", SubOperationName, 5, "transport_usb_wait"},
    {"sub-operation 9", SubOperationName, 9, "download_processing"},
    // Outside the tables: the number is shown, the table is never indexed.
    {"result 118", ResultCodeName, 118, "unknown_result_code_118"},
    {"result -1", ResultCodeName, -1, "unknown_result_code_-1"},
    {"result INT_MIN", ResultCodeName, INT32_MIN, "unknown_result_code_-2147483648"},
    {"result INT_MAX", ResultCodeName, INT32_MAX, "unknown_result_code_2147483647"},
    {"operation 16", OperationName, 16, "unknown_operation_16"},
    {"operation -1", OperationName, -1, "unknown_operation_-1"},
    {"sub-operation 10", SubOperationName, 10, "unknown_sub_operation_10"},
    {"sub-operation INT_MIN", SubOperationName, INT32_MIN, "unknown_sub_operation_-2147483648"},
};

// A null name stops the whole test at its row, before EXPECT_STREQ could compare against it.
TEST(EngineNames, LookupsGiveTheNameOfEachValue) {
  for (const NameRow& r : kNames) {
    const char* got = r.lookup(r.value);
    ASSERT_NE(nullptr, got) << r.row;
    EXPECT_STREQ(r.expected, got) << "row " << r.row;
  }
}

// EXPECT_EQ on const char* compares pointers. Inside its range a lookup must return the table's
// own string, not a formatted copy.
TEST(EngineNames, InsideATableTheLookupReturnsTheTablesOwnEntry) {
  EXPECT_EQ(ResultCodeNames[117], ResultCodeName(117));
  EXPECT_EQ(OperationNames[15], OperationName(15));
  EXPECT_EQ(SubOperationNames[9], SubOperationName(9));
}

// count is measured with sizeof on the array itself, so a wrong table length shows up against
// expectedCount.
struct TableRow {
  const char* name;
  const char* const* entries;
  size_t count;
  size_t expectedCount;
};

TEST(EngineNames, TablesHoldDistinctLowerCaseUnderscoredNames) {
  const TableRow tables[] = {
      {"ResultCodeNames", ResultCodeNames, sizeof ResultCodeNames / sizeof *ResultCodeNames, 118},
      {"OperationNames", OperationNames, sizeof OperationNames / sizeof *OperationNames, 16},
      {"SubOperationNames", SubOperationNames, sizeof SubOperationNames / sizeof *SubOperationNames,
       10},
  };
  for (const TableRow& t : tables) {
    // The loop below walks the real count, so a wrong length is reported here without stopping the
    // other checks.
    EXPECT_EQ(t.expectedCount, t.count) << t.name;
    std::set<std::string> seen;
    for (size_t i = 0; i < t.count; ++i) {
      const char* n = t.entries[i];
      ASSERT_NE(nullptr, n) << t.name << "[" << i << "]";
      EXPECT_TRUE(seen.insert(n).second) << t.name << "[" << i << "] repeats " << n;
      // An empty name is stopped here because strlen(n) - 1 on the next lines would wrap around
      // for it.
      ASSERT_NE('\0', n[0]) << t.name << "[" << i << "]";
      EXPECT_NE('_', n[0]) << t.name << "[" << i << "] = " << n;
      EXPECT_NE('_', n[strlen(n) - 1]) << t.name << "[" << i << "] = " << n;
      EXPECT_EQ(nullptr, strstr(n, "__")) << t.name << "[" << i << "] = " << n;
      // Every character must be a lower-case letter, a digit or an underscore.
      for (const char* c = n; *c; ++c)
        EXPECT_TRUE((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_')
            << t.name << "[" << i << "] = " << n << " has '" << *c << "'";
    }
  }
}

// Indexes 0 ("success") and 1 ("aborted") are the only ones that are not failures, so the check
// runs from 2 through the last index, 117.
TEST(EngineNames, EveryResultCodeFromTwoOnIsAFailure) {
  for (int i = 2; i < 118; ++i)
    EXPECT_EQ(0, strncmp(ResultCodeNames[i], "fail_", 5)) << i << ": " << ResultCodeNames[i];
}

// All three fallbacks are fetched before any is read. If the lookups shared one buffer, the
// earlier pointers would show the last text.
TEST(EngineNames, TheThreeFallbackTextsOfOneMessageDoNotShareStorage) {
  const char* r = ResultCodeName(200);
  const char* o = OperationName(-7);
  const char* s = SubOperationName(11);
  EXPECT_STREQ("unknown_result_code_200", r);
  EXPECT_STREQ("unknown_operation_-7", o);
  EXPECT_STREQ("unknown_sub_operation_11", s);
}

}  // namespace
