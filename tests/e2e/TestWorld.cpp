// Temporary folder, settings file and firmware files of the end-to-end tests.
#include "TestWorld.h"

#include <shlobj.h>

#include <vector>

#include "AppProcess.h"
#include "WindowQuery.h"

namespace e2e {

// The folder name holds the process id, so cases run side by side in separate processes get
// separate folders. If CreateDirectoryW fails because the folder already exists, that is ignored.
TempFolder::TempFolder() {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  path_ = std::wstring(tmp) + L"kavi_e2e_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(path_.c_str(), nullptr);
}

// Only plain files are deleted, so RemoveDirectoryW succeeds only when the folder holds no
// subfolders.
TempFolder::~TempFolder() {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((path_ + L"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((path_ + fd.cFileName).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(path_.c_str());
}

namespace {

bool WriteWhole(const std::wstring& path, const std::string& text) {
  // Share mode 0 keeps other openers out while the file is written, and CREATE_ALWAYS truncates
  // any earlier file at the ".new" path.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
  // The write counts as a success only when WriteFile reports success and every byte was written.
  return ok && written == text.size();
}

}  // namespace

bool WriteTextFile(const std::wstring& path, const std::string& text) {
  // The program under test may be reading the file at this moment: write a
  // new file beside it and put that in its place, so that a reader sees the
  // old text or the new, and retry while the reader holds the file (a busy
  // machine may make it hold the file for long).
  const std::wstring fresh = path + L".new";
  if (!WriteWhole(fresh, text)) return false;
  // MoveFileExW fails while the program holds the target open. WaitUntil repeats the move until it
  // succeeds or kWaitMs passes.
  const bool moved = uidriver::WaitUntil(
      [&] { return MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; }, kWaitMs);
  // When the move never succeeds, the ".new" file is removed so that no stray copy stays beside
  // the target.
  if (!moved) DeleteFileW(fresh.c_str());
  return moved;
}

std::string ReadTextFile(const std::wstring& path) {
  // The read and write sharing flags let this open a file that the program under test may still
  // hold open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return out;
}

// The KAVIM folder is created up front so that WritePrivateProfileStringW can create the file
// inside it.
SettingsFile::SettingsFile() {
  wchar_t appData[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  std::wstring folder = std::wstring(appData) + L"\\KAVIM";
  CreateDirectoryW(folder.c_str(), nullptr);
  path_ = folder + L"\\KAVIUpgraderMarovia.INI";
  hadFile_ = Exists();
  // The bytes are saved only when the file existed, and the destructor uses hadFile_ to choose
  // between restoring them and deleting the file.
  if (hadFile_) saved_ = ReadTextFile(path_);
}

SettingsFile::~SettingsFile() {
  if (!hadFile_) {
    Remove();
    return;
  }
  // The saved bytes are written back verbatim, so a file the test changed or removed returns to
  // its content before the test.
  HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, saved_.data(), DWORD(saved_.size()), &written, nullptr);
  CloseHandle(h);
}

void SettingsFile::Remove() { DeleteFileW(path_.c_str()); }

bool SettingsFile::Exists() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SettingsFile::Remember(const std::string& value) {
  // Removing the file first ensures the written file holds only the [Setting] DFU_FileName entry.
  Remove();
  std::wstring w = uidriver::Widen(value);
  return WritePrivateProfileStringW(L"Setting", L"DFU_FileName", w.c_str(), path_.c_str()) != FALSE;
}

bool SettingsFile::Read(std::string* value) const {
  // A default that no path holds tells a missing key from an empty one.
  wchar_t buf[1024];
  // A value longer than the 1024-character buffer comes back truncated.
  GetPrivateProfileStringW(L"Setting", L"DFU_FileName", L"\x01", buf, 1024, path_.c_str());
  if (wcscmp(buf, L"\x01") == 0) return false;
  *value = uidriver::Narrow(buf);
  return true;
}

// Runs mkdfu.exe from the test's own folder with the output path, "-d" and the description, plus
// "--bad-crc" when asked, each argument quoted.
bool MakeFirmware(const std::wstring& path, const std::string& description, bool badCrc,
                  std::string* why) {
  const std::wstring tool = uidriver::OwnFolder() + L"mkdfu.exe";
  if (GetFileAttributesW(tool.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *why = "mkdfu.exe is not built";
    return false;
  }
  std::wstring cmd = L"\"" + tool + L"\" \"" + path + L"\" -d \"" + uidriver::Widen(description) +
                     L"\"" + (badCrc ? L" --bad-crc" : L"");
  // CreateProcessW may write into its command-line argument, so it gets a writable, NUL-terminated
  // copy.
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    *why = "mkdfu.exe did not start, error " + std::to_string(GetLastError());
    return false;
  }
  // code starts at 1, and a run that overruns kWaitMs is terminated with code 1, so both a timeout
  // and a failed GetExitCodeProcess count as failure.
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (code != 0) {
    *why = "mkdfu.exe failed with exit code " + std::to_string(code);
    return false;
  }
  return true;
}

std::string AnsiPath(const std::wstring& path) {
  // The first call only measures the result length in bytes and the second fills the buffer.
  // Characters that the ANSI code page lacks are replaced by its default character, and an empty
  // path gives "".
  int n = WideCharToMultiByte(CP_ACP, 0, path.data(), int(path.size()), nullptr, 0, nullptr, nullptr);
  std::string a(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), int(path.size()), a.data(), n, nullptr, nullptr);
  return a;
}

}  // namespace e2e
