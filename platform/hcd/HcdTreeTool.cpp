// hcdtree.exe: writes the scenario's USB tree into the driver's Parameters
// key (read when the driver loads, so in the next Wine session), or checks
// that the loaded driver answers on every controller and hub path.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HcdTreeBuilder.h"
#include "Scenario.h"
#include "UsbTree.h"

namespace {

const char kService[] = "KaviHcd";

// The tree of KAVI_SCENARIO, or the built-in one without it.
bool LoadTree(usbtree::UsbTree* tree) {
  const std::string path = scenario::FilePath();
  if (path.empty()) {
    *tree = usbtree::DefaultUsbTree();
    return true;
  }
  std::string error;
  if (!usbtree::LoadUsbTreeFile(path, tree, &error)) {
    std::fprintf(stderr, "hcdtree: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Write(const usbtree::UsbTree& tree) {
  const std::vector<uint8_t> block = hcd::BuildTreeBlock(tree);
  const std::string key = std::string("SYSTEM\\CurrentControlSet\\Services\\") + kService + "\\Parameters";
  HKEY h;
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr);
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExA(h, "Tree", 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size()));
    RegCloseKey(h);
  }
  if (r != ERROR_SUCCESS) {
    std::fprintf(stderr, "hcdtree: cannot write HKLM\\%s: error %ld\n", key.c_str(), r);
    return 1;
  }
  std::printf("hcdtree: %u controller(s), %u hub(s), %u bytes\n",
              static_cast<unsigned>(tree.controllers.size()), static_cast<unsigned>(tree.hubs.size()),
              static_cast<unsigned>(block.size()));
  return 0;
}

bool Opens(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Every controller path, and every hub that has a name, must open; tried for
// up to waitMs so that a driver still loading gets its time.
int Check(const usbtree::UsbTree& tree, DWORD waitMs) {
  std::vector<std::wstring> paths;
  for (const usbtree::UsbController& c : tree.controllers)
    paths.push_back(L"\\\\.\\HCD" + std::to_wstring(c.index));
  for (const usbtree::UsbHub& hub : tree.hubs)
    if (!hub.name.empty()) {
      std::u16string name = usbtree::Utf8ToUtf16(hub.name);
      paths.push_back(L"\\\\.\\" + std::wstring(name.begin(), name.end()));
    }
  const DWORD start = GetTickCount();
  for (const std::wstring& p : paths) {
    while (!Opens(p)) {
      if (GetTickCount() - start > waitMs) {
        std::fprintf(stderr, "hcdtree: %ls does not open\n", p.c_str());
        return 1;
      }
      Sleep(50);
    }
  }
  std::printf("hcdtree: %u path(s) open\n", static_cast<unsigned>(paths.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  usbtree::UsbTree tree;
  if (!LoadTree(&tree)) return 1;
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0)
    return Check(tree, argc >= 3 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 5000);
  if (argc >= 2) {
    std::fprintf(stderr, "usage: hcdtree [--check [wait-ms]]\n");
    return 2;
  }
  return Write(tree);
}
