// Choosing the firmware file in the open dialog and deciding whether a path
// may stay chosen: the engine must call it valid and its description must
// name the maker.
#include <cstring>

#include "MainForm.h"
#include "ResourceIds.h"
#include "TextField.h"

namespace {

// The maker's name as it appears in the upper-cased description of its files.
const char* const kMakerWords[] = {"TARNWICK", "TARN WICK"};

// Upper-cases a to z in place; every other byte stays.
void UpperCaseAscii(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

}  // namespace

void TMajorForm::OpenDfuFileButtonClick(TObject*) {
  OpenDialog1->FileName = FFirmwareFileName;
  if (!OpenDialog1->Execute()) return;
  CopyText(FFirmwareFileName, OpenDialog1->FileName.c_str());
  CheckFirmwareFile();
}

void TMajorForm::CheckFirmwareFile() {
  // The bridge writes at most 256 bytes here, terminator included; the text
  // comes from the file, so it is terminated again before it is searched.
  char description[256] = {};
  uint32_t number1 = 0, number2 = 0, number3 = 0;
  int rejectText = 0;
  if (!DFUEngine_IsDFUFileValid(FEngine, FFirmwareFileName, description, &number1, &number2,
                                &number3)) {
    rejectText = IDS_INVALID_FILE;
  } else {
    description[sizeof description - 1] = '\0';
    UpperCaseAscii(description);
    bool maker = false;
    for (const char* word : kMakerWords) maker = maker || std::strstr(description, word) != nullptr;
    if (!maker) rejectText = IDS_NOT_MAKER_FILE;
  }

  if (!rejectText) {
    WrapLabelText(DFUFileNameLabel, FFirmwareFileName);
    UpdateControls();
    return;
  }
  FFirmwareFileName[0] = '\0';
  DFUFileNameLabel->SetCaption("");
  UpdateControls();
  vcl::ShowMessageBox(Handle(), LoadText(rejectText).c_str(), LoadText(IDS_CAPTION_ERROR).c_str(),
                      MB_OK | MB_ICONERROR);
}
