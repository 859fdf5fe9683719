// The Win32 side of the device I/O seam, and the enumeration's calls through it.
#include "DeviceIo.h"

namespace usbenum {
namespace {

// Each override passes its arguments unchanged to the Win32 function of the same name. The ::
// prefix calls the global function rather than the member itself.
class Win32DeviceIo : public DeviceIo {
 public:
  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override {
    return ::CreateFileA(path, access, share, security, disposition, flags, templateFile);
  }
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
  }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override { return ::GlobalAlloc(flags, bytes); }
  HGLOBAL GlobalFree(HGLOBAL block) override { return ::GlobalFree(block); }
};

// g_current starts at the Win32 forwarder, so the enumeration runs unchanged when nothing has been
// installed.
Win32DeviceIo g_win32;
DeviceIo* g_current = &g_win32;

}  // namespace

DeviceIo& CurrentDeviceIo() { return *g_current; }

DeviceIo* InstallDeviceIo(DeviceIo* io) {
  DeviceIo* previous = g_current;
  // A null argument restores the forwarder, so g_current is never null when the helpers below
  // dereference it.
  g_current = io ? io : &g_win32;
  return previous;
}

HANDLE OpenDevicePath(const char* path) {
  return g_current->CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL SendRequest(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  return g_current->DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
}

void CloseDevice(HANDLE device) { g_current->CloseHandle(device); }

// With GMEM_FIXED the handle is the block's address.
void* AllocBlock(size_t bytes) { return g_current->GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes); }

// The null check keeps a null block from ever reaching the installed GlobalFree.
void FreeBlock(void* block) {
  if (block) g_current->GlobalFree(block);
}

}  // namespace usbenum
