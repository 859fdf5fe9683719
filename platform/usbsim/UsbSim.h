// A simulated USB tree behind the enumeration's device I/O seam, for unit
// tests: host controllers, hubs and devices answer the hub driver's I/O
// controls with their exact byte layouts, faults can be injected, and every
// request, handle and global-heap block is counted and checked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DeviceIo.h"
#include "UsbTree.h"

namespace usbsim {

// What a request asked for, as the simulator understood it.
enum class RequestKind { RootHubName, NodeInformation, ConnectionInformation, Descriptor, ConnectionName, Unknown };
const char* KindName(RequestKind kind);

struct Request {
  RequestKind kind = RequestKind::Unknown;
  DWORD code = 0;
  std::string target;        // "HCD<n>" for a controller, the hub's path ("C0", "C0.2") for a hub
  uint32_t port = 0;         // ConnectionIndex; 0 for the root hub name
  uint16_t wValue = 0;       // descriptor requests only
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  DWORD inSize = 0;
  DWORD outSize = 0;
  unsigned sequence = 0;     // 1-based number of this request of its kind at this target and port
};

// The answer about to be given. `out` is the whole output buffer as the
// driver leaves it (outSize bytes); a fault hook may change any field.
// The first `returned` bytes of `out`, and never more than outSize, are
// written back, as buffered I/O does.
struct Reply {
  BOOL ok = FALSE;
  std::vector<uint8_t> out;
  DWORD returned = 0;
  // A driver that reports fewer bytes than it wrote: all of `out` (up to
  // outSize) is written back, whatever `returned` says.
  bool writesPastReturned = false;
};

using FaultHook = std::function<void(const Request&, Reply&)>;

// One device on a port, as raw descriptor bytes a test may edit freely.
struct Device {
  uint32_t status = 1;                 // ConnectionStatus
  bool isHub = false;                  // DeviceIsHub
  int hub = -1;                        // the hub behind it, index into hubs()
  std::vector<uint8_t> deviceDescriptor;
  std::vector<uint8_t> configuration;  // what configuration index 0 returns
  // (index, language) -> string descriptor; index 0 is the language list
  // and is returned whatever language is asked for.
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> strings;
};

struct Hub {
  std::string path;
  std::u16string name;        // empty: the name request for it fails
  bool nameUnterminated = false;  // the name comes back without its NUL
  bool opens = true;          // its device path opens
  unsigned portCount = 0;     // bNumberOfPorts
  bool nodeFails = false;     // the node information request fails
  std::map<unsigned, Device> ports;
};

struct Controller {
  unsigned index = 0;
  int rootHub = -1;
  bool opens = true;
};

class UsbSim : public usbenum::DeviceIo {
 public:
  explicit UsbSim(const usbtree::UsbTree& tree);
  ~UsbSim() override;
  UsbSim(const UsbSim&) = delete;
  UsbSim& operator=(const UsbSim&) = delete;

  // The tree, editable between scans.
  std::vector<Controller>& controllers() { return controllers_; }
  std::vector<Hub>& hubs() { return hubs_; }
  Hub& HubAt(const std::string& path);         // aborts the test program on a wrong path
  Device& DeviceAt(const std::string& path);   // "C0.2.5": port 5 of the hub on C0.2

  // Faults: the hook sees every reply before it is written back.
  void SetFaultHook(FaultHook hook) { hook_ = std::move(hook); }
  // The n-th GlobalAlloc from now on (1-based) fails; 0 turns this off.
  void FailAllocation(unsigned n);
  // Blocks larger than this fail, as a real heap would (default 16 MiB).
  void SetAllocationLimit(size_t bytes) { allocationLimit_ = bytes; }
  // Block starts are aligned to this (default 8); a block ends as close to
  // the inaccessible page behind it as the alignment allows.
  void SetBlockAlignment(size_t alignment) { alignment_ = alignment; }

  // What happened.
  const std::vector<Request>& requests() const { return requests_; }
  size_t RequestCount() const { return requests_.size(); }
  size_t OpenCount() const { return opens_; }
  size_t AllocationCount() const { return allocations_; }
  size_t LiveBlocks() const { return blocks_.size(); }
  size_t MaxLiveBlocks() const { return maxBlocks_; }  // the most blocks alive at once
  size_t OpenHandles() const { return handles_.size(); }
  size_t MaxOpenHandles() const { return maxHandles_; }
  const std::vector<std::string>& errors() const { return errors_; }
  // Errors so far plus leaked blocks and handles, one per line; "" when clean.
  std::string Problems() const;
  // Forgets the counts and the request log (not the errors).
  void ResetCounts();

  // The seam.
  HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) override;
  BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       LPDWORD returned, LPOVERLAPPED overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override;
  HGLOBAL GlobalFree(HGLOBAL block) override;

 private:
  struct Block {
    uint8_t* base;      // the reservation
    size_t span;        // bytes up to the guard page
    uint8_t* start;
    size_t size;
    size_t number;      // allocation number
  };
  struct Target {
    int controller = -1;  // index into controllers_
    int hub = -1;         // index into hubs_
  };

  void Error(const std::string& text);
  const Block* BlockHolding(const void* p) const;
  void CheckBuffer(const char* what, const void* p, DWORD size);
  bool CanariesIntact(const Block& b) const;
  Reply Answer(const Target& target, Request& request, const uint8_t* in, DWORD inSize, DWORD outSize);
  Reply AnswerHub(const Hub& hub, Request& request, const uint8_t* in, DWORD inSize, DWORD outSize);
  Reply AnswerDescriptor(const Hub& hub, Request& request, const uint8_t* in, DWORD outSize);
  Reply AnswerName(const std::u16string& name, bool unterminated, size_t fixed, const uint8_t* in, DWORD inSize,
                   DWORD outSize);

  std::vector<Controller> controllers_;
  std::vector<Hub> hubs_;
  FaultHook hook_;
  unsigned failAt_ = 0;
  size_t allocationLimit_ = 16u << 20;
  size_t alignment_ = 8;

  std::vector<Request> requests_;
  std::map<std::string, unsigned> sequences_;
  size_t opens_ = 0;
  size_t allocations_ = 0;
  size_t maxHandles_ = 0;
  size_t maxBlocks_ = 0;
  uintptr_t nextHandle_ = 0x1000;
  std::map<HANDLE, Target> handles_;
  std::map<const uint8_t*, Block> blocks_;  // by start
  std::vector<std::string> errors_;
};

// Installs a simulator in the seam for the lifetime of this object.
class ScopedInstall {
 public:
  explicit ScopedInstall(UsbSim& sim) : previous_(usbenum::InstallDeviceIo(&sim)) {}
  ~ScopedInstall() { usbenum::InstallDeviceIo(previous_); }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  usbenum::DeviceIo* previous_;
};

// The tree of the scenario file that KAVI_SCENARIO names, or the default
// tree without one.
usbtree::UsbTree ScenarioUsbTree();

// The number of driver requests a scan of this tree needs when every request
// succeeds as the model says: counted from the model alone, not from a walk.
size_t RequiredRequests(const usbtree::UsbTree& tree);

}  // namespace usbsim
