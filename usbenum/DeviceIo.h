// The one seam between the USB enumeration and Windows: device paths,
// I/O controls and the global heap. By default the real Win32 calls; a test
// installs a simulated USB tree in their place.
#pragma once

#include <windows.h>

namespace usbenum {

// Each member has the meaning and arguments of the Win32 call it is named
// after, so the enumeration passes exactly what it would pass to Windows.
class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  virtual HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile) = 0;
  virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED overlapped) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) = 0;
  virtual HGLOBAL GlobalFree(HGLOBAL block) = 0;
};

// The implementation in use: the installed one, else the Win32 calls.
DeviceIo& CurrentDeviceIo();

// Puts io in place of the current implementation (null: the Win32 calls
// again) and returns the one it replaces. The caller keeps io alive while it
// is installed. Not for use during a scan.
DeviceIo* InstallDeviceIo(DeviceIo* io);

// The enumeration's own calls through the seam, with the arguments it always
// uses: GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING, no flags; zero-filled
// fixed memory.
HANDLE OpenDevicePath(const char* path);          // INVALID_HANDLE_VALUE when it does not open
BOOL SendRequest(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
void CloseDevice(HANDLE device);
void* AllocBlock(size_t bytes);                   // null on failure; freed with FreeBlock
void FreeBlock(void* block);                      // null does nothing

}  // namespace usbenum
