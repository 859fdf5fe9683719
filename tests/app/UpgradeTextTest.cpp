// The texts of the device view and the upgrade: tag cutting, the address
// digits, the status, elapsed and failure lines, and their cuts at 255 bytes.
#include "DeviceIdentity.h"
#include "UpgradeText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kWaitNote[] = "almost complete, please wait . . . (this takes a long time.)";

struct StatusRow {
  const char* row;
  const char* phase;
  int32_t percent;
  int32_t operation;
  const char* expected;
};

// Per the rows, the line is the phase text, a blank, then the percent as a signed number with no
// clamping. Only operation 10 adds ", " and the note, whatever the phase or percent. An empty
// phase still leaves the blank, giving " 7%".
TEST(StatusLine, PhaseTextPercentAndTheWaitingNote) {
  const StatusRow rows[] = {
      {"download 42", "Downloading . . .", 42, 9, "Downloading . . . 42%"},
      {"download 99 verify", "Downloading . . .", 99, 10,
       "Downloading . . . 99%, almost complete, please wait . . . (this takes a long time.)"},
      {"manifest 5 with operation 10", "Verifying . . .", 5, 10,
       "Verifying . . . 5%, almost complete, please wait . . . (this takes a long time.)"},
      {"negative as it comes", "Reconfiguring . . .", -3, 1, "Reconfiguring . . . -3%"},
      {"above 100 as it comes", "Reconfiguring . . .", 250, 11, "Reconfiguring . . . 250%"},
      {"no phase text", "", 7, 0, " 7%"},
  };
  for (const StatusRow& r : rows) {
    char line[256];
    // Filling the buffer with 'x' first means a missing terminator or an unwritten byte shows up
    // as extra text in EXPECT_STREQ.
    memset(line, 'x', sizeof line);
    FormatStatusLine(line, r.phase, r.percent, r.operation, kWaitNote);
    EXPECT_STREQ(r.expected, line) << "row " << r.row;
  }
}

TEST(StatusLine, LongTextsAreCutAtTheirBuffers) {
  const std::string phase(300, 'P');
  const std::string note(300, 'N');
  char line[256];
  FormatStatusLine(line, phase.c_str(), 1, 10, note.c_str());
  // The 300-byte phase is already past the 255 bytes a 256-byte line holds, so neither the percent
  // nor the note appears.
  EXPECT_EQ(phase.substr(0, 255), line) << "the phase text alone fills the line";

  const std::string shortPhase(100, 'P');
  FormatStatusLine(line, shortPhase.c_str(), 50, 10, note.c_str());
  // 100 + " 50%" = 104 bytes, then the note with ", " cut to 127 bytes.
  const std::string expected = shortPhase + " 50%" + (", " + note).substr(0, 127);
  // Here the line totals 104 + 127 = 231 bytes, under 255, so the note is cut by its own limit and
  // not by the line's.
  EXPECT_EQ(expected, line);
}

struct ElapsedRow {
  const char* row;
  uint32_t start;
  uint32_t now;
  const char* expected;
};

// Elapsed time is now minus start in unsigned 32-bit millisecond ticks, cut to whole seconds and
// shown as minutes and two-digit seconds, with no hour field. In the wrap row, (125000 - 20001) -
// (0xFFFFFFFF - 20000) wraps to 125000 ms, which is 2:05. In the next row, 0 - 0xFFFF0000 is 65536
// ms, 65 s, which is 1:05.
TEST(ElapsedLine, MinutesAndSecondsModuloTheTickCounter) {
  const ElapsedRow rows[] = {
      {"start", 5000, 5000, "Elapsed: 0:00"},
      {"just under a second", 5000, 5999, "Elapsed: 0:00"},
      {"125 s", 1000, 126000, "Elapsed: 2:05"},
      {"59.999 s", 0, 59999, "Elapsed: 0:59"},
      {"one minute", 0, 60000, "Elapsed: 1:00"},
      {"4503 s, no hours", 10, 4503010, "Elapsed: 75:03"},
      {"tick counter wraps", 0xFFFFFFFFu - 20000u, 125000u - 20001u, "Elapsed: 2:05"},
      {"wrap exactly at zero", 0xFFFF0000u, 0u, "Elapsed: 1:05"},
  };
  for (const ElapsedRow& r : rows) {
    char line[256];
    FormatElapsedLine(line, "Elapsed", r.start, r.now);
    EXPECT_STREQ(r.expected, line) << "row " << r.row;
  }
}

struct FillRow {
  const char* row;
  const char* text;
  const char* expected;
};

// Only %s is replaced, by the three names in order. %% becomes a single %. Other conversions, a
// fourth %s and a lone trailing % are copied unchanged.
TEST(FailureMessage, NamesGoInPlaceOfThePlaceholdersOnly) {
  const char* const names[3] = {"aborted", "download_progress", "no_sub_operation"};
  const FillRow rows[] = {
      {"English",
       "Something wrong in firmware upgrading. Result = %s, Operation = %s, SubOperation = %s",
       "Something wrong in firmware upgrading. Result = aborted, Operation = download_progress, "
       "SubOperation = no_sub_operation"},
      {"stray conversions stay text", "%d %n %x %s", "%d %n %x aborted"},
      {"percent sign", "100%% %s", "100% aborted"},
      {"fourth placeholder left alone", "%s%s%s%s", "aborteddownload_progressno_sub_operation%s"},
      {"no placeholder", "plain", "plain"},
      {"trailing percent", "%s %", "aborted %"},
      {"empty", "", ""},
  };
  for (const FillRow& r : rows) {
    char out[256];
    // The 'x' fill is what lets the empty row prove that a terminator is written even when nothing
    // else is.
    memset(out, 'x', sizeof out);
    FillNamePlaceholders(out, r.text, names);
    EXPECT_STREQ(r.expected, out) << "row " << r.row;
  }
}

TEST(FailureMessage, LongNamesAreCutAt255Bytes) {
  const std::string longName(200, 'n');
  const char* const names[3] = {longName.c_str(), longName.c_str(), "z"};
  char out[256];
  FillNamePlaceholders(out, "R=%s O=%s S=%s", names);
  const std::string full = "R=" + longName + " O=" + longName + " S=z";
  // The full text is 2 + 200 + 3 + 200 + 4 = 409 bytes. The cut keeps "R=", the first name, " O="
  // and the first 50 bytes of the second name.
  EXPECT_EQ(full.substr(0, 255), out);
}

struct CutRow {
  const char* row;
  const char* tag;
  const char* firmware;
  const char* psr;
};

// Each name starts just after the first occurrence of its prefix, anywhere in the tag, and runs up
// to the first following ending. That ending is dropped and the given lower-case suffix is
// appended. With no ending, everything after the prefix is kept. Blanks right after the prefix
// stay in the name.
TEST(TagNames, FirmwareAndPsrNamesCutOutOfTheTag) {
  const CutRow rows[] = {
      {"firmware then PSR", "FW:AB12.XPV PSR:CD34.PSR", "AB12.xpv/.xdv", "CD34.psr"},
      {"PSR then firmware", "PSR:CD34.PSR FW:AB12.XPV", "AB12.xpv/.xdv", "CD34.psr"},
      {"blank after FW:", "FW: AB12.XPV PSR:CD34.PSR", " AB12.xpv/.xdv", "CD34.psr"},
      {".XPV twice", "FW:AB.XPV12.XPV PSR:CD34.PSR", "AB.xpv/.xdv", "CD34.psr"},
      {"first FW: counts", "FW:ONE.XPV FW:TWO.XPV PSR:P.PSR", "ONE.xpv/.xdv", "P.psr"},
      {"text around the tags", "X1 FW:VRX_0105.XPV Y PSR:VRX_0105.PSR Z", "VRX_0105.xpv/.xdv",
       "VRX_0105.psr"},
      {"no .XPV: the whole rest", "FW:AB12 PSR:CD34.PSR", "AB12 PSR:CD34.PSR.xpv/.xdv", "CD34.psr"},
      {"no .PSR: the whole rest", "PSR:CD34 FW:AB12.XPV", "AB12.xpv/.xdv", "CD34 FW:AB12.XPV.psr"},
      {"empty names", "FW:.XPVPSR:.PSR", ".xpv/.xdv", ".psr"},
  };
  for (const CutRow& r : rows) {
    char fw[256], psr[256];
    CutTagName(fw, r.tag, "FW:", ".XPV", ".xpv/.xdv");
    CutTagName(psr, r.tag, "PSR:", ".PSR", ".psr");
    EXPECT_STREQ(r.firmware, fw) << "row " << r.row;
    EXPECT_STREQ(r.psr, psr) << "row " << r.row;
  }
}

TEST(TagNames, ALongestTagGivesNamesAndALineCutAt255Bytes) {
  // A 255-character tag without endings: each name would be longer than its
  // buffer once the ending is appended.
  std::string tag = "FW:" + std::string(120, 'F') + "PSR:" + std::string(128, 'P');
  ASSERT_EQ(255u, tag.size());
  char fw[256], psr[256], line[256];
  CutTagName(fw, tag.c_str(), "FW:", ".XPV", ".xpv/.xdv");
  CutTagName(psr, tag.c_str(), "PSR:", ".PSR", ".psr");
  // No .XPV follows "FW:", so the name is the 252 bytes after it plus the 9 suffix bytes, 261 in
  // all, cut to 255. The PSR name, 128 + 4 = 132 bytes, fits.
  const std::string fullFw = tag.substr(3) + ".xpv/.xdv";
  EXPECT_EQ(fullFw.substr(0, 255), fw);
  EXPECT_EQ(std::string(128, 'P') + ".psr", psr);

  FormatFileNameLine(line, "firmware file", fw, "psr file", psr);
  // With a 255-byte firmware name, "firmware file : " plus that name already passes 255 bytes, so
  // the line is full and ends inside the firmware name.
  const std::string fullLine = std::string("firmware file : ") + fw + "        psr file : " + psr;
  EXPECT_EQ(255u, strlen(line));
  EXPECT_EQ(fullLine.substr(0, 255), line);
}

TEST(TagNames, TheFileNameLineHasEightBlanksBetweenItsHalves) {
  char line[256];
  FormatFileNameLine(line, "firmware file", "AB12.xpv/.xdv", "psr file", "CD34.psr");
  EXPECT_STREQ("firmware file : AB12.xpv/.xdv        psr file : CD34.psr", line);
  FormatAddressLine(line, "device address", "00025B12AB34");
  EXPECT_STREQ("device address : 00025B12AB34", line);
}

struct AddressRow {
  const char* row;
  uint32_t lap;
  uint8_t uap;
  uint16_t nap;
  const char* expected;
};

// The twelve digits are the 16-bit NAP, the 8-bit UAP and the low 24 bits of LAP, zero-padded to
// 4, 2 and 6 upper-case hex digits. LAP bits above 24 are dropped, as the second row shows.
TEST(BdAddress, TwelveUpperCaseDigitsNapUapLap) {
  const AddressRow rows[] = {
      {"example", 0x12AB34, 0x5B, 0x0002, "00025B12AB34"},
      {"LAP top byte ignored", 0xFF12AB34u, 0x5B, 0x0002, "00025B12AB34"},
      {"bytes below 16", 0x010203, 0x04, 0x0506, "050604010203"},
      {"all zero", 0, 0, 0, "000000000000"},
      {"letters upper case", 0xABCDEF, 0xFE, 0xDCBA, "DCBAFEABCDEF"},
      {"all ones", 0xFFFFFFFFu, 0xFF, 0xFFFF, "FFFFFFFFFFFF"},
  };
  for (const AddressRow& r : rows) {
    char text[256];
    memset(text, 'x', sizeof text);
    FormatBdAddress(text, r.lap, r.uap, r.nap);
    EXPECT_STREQ(r.expected, text) << "row " << r.row;
  }
}

}  // namespace
