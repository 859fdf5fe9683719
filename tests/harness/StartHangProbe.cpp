// Stands in for a Windows program whose start hangs: it hangs before printing
// anything, after starting a child of its own that hangs as well, so that
// whoever retries it must end what it started too.
//   start_hang_probe once MARKFILE    hangs on the start that finds no
//                                     MARKFILE (it makes one); a later start
//                                     prints and ends with 0
//   start_hang_probe always MARKFILE  hangs on every start
// The child writes MARKFILE.child when it is up.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void StartHangingChild(const std::string& mark) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = "\"" + std::string(self) + "\" child \"" + mark + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], mark = argv[2];
  if (mode == "child") {
    Touch(mark + ".child");
    Sleep(INFINITE);
  }
  const bool hang = mode == "always" || (mode == "once" && !Exists(mark));
  if (hang) {
    Touch(mark);
    StartHangingChild(mark);
    Sleep(INFINITE);
  }
  std::printf("start_hang_probe: started\n");
  std::fflush(stdout);
  return 0;
}
