// The simulated host controllers, hubs and devices, and the checks on every
// request, handle and block that pass through the seam.
#include "UsbSim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "Scenario.h"

namespace usbsim {
namespace {

// Codes of the hub driver's I/O controls, written out here rather than taken
// from the enumeration's header, so that a wrong value there shows.
constexpr DWORD kRootHubNameOrNodeInfo = 0x220408;
constexpr DWORD kConnectionInformation = 0x22040C;
constexpr DWORD kDescriptorFromConnection = 0x220410;
constexpr DWORD kConnectionName = 0x220414;

// Fills every byte of a block's region outside its data when the block is handed out;
// CanariesIntact looks for this value again when the block is freed.
constexpr uint8_t kCanary = 0xCB;

// Calls the conversion twice, first for the length and then to fill the string. An empty or
// unconvertible path gives an empty string, which matches no hub because hubs with empty names are
// skipped.
std::u16string AnsiToUtf16(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<WCHAR*>(&wide[0]), n);
  return wide;
}

// Writes little-endian in place. The caller must have sized b so that at + 1 is in range: Put16(b,
// 25, 0x0203) stores 0x03 at 25 and 0x02 at 26.
void Put16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to uint32_t before its 24-bit shift, so a value of 0x80 or more in p[3]
// is not shifted into the sign of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The language list always lands under key (0, 0). A string with language 0 is copied to every
// listed language. An entry with its own language wins in either order: it overwrites an earlier
// copy, and the count check keeps later copies from replacing it.
Device DeviceFromModel(const usbtree::UsbPort& port) {
  Device d;
  d.status = port.status;
  d.isHub = port.isHub;
  d.deviceDescriptor = usbtree::DeviceDescriptor(port);
  d.configuration = usbtree::ConfigurationDescriptor(port);
  d.strings[{0, 0}] = usbtree::LanguageDescriptor(port);
  for (const usbtree::UsbString& s : port.strings) {
    if (s.languageId != 0) {
      d.strings[{s.index, s.languageId}] = usbtree::StringDescriptor(s.text);
    } else {
      for (uint16_t lang : port.languages)
        if (!d.strings.count({s.index, lang})) d.strings[{s.index, lang}] = usbtree::StringDescriptor(s.text);
    }
  }
  return d;
}

// Regions of whole pages, each followed by an inaccessible guard page. A
// freed region is filled with a pattern and handed out again only after many
// others, and the pattern is checked then: a write after the free shows.
// Reusing regions keeps the thousands of blocks of a long run cheap.
class RegionPool {
 public:
  // A region of `span` bytes; *writtenAfterFree tells whether a reused
  // region's pattern was disturbed.
  uint8_t* Take(size_t span, size_t page, bool* writtenAfterFree) {
    *writtenAfterFree = false;
    // Spare regions are kept per exact span, so a region is only reused for a block that needs the
    // same number of pages.
    auto& spare = spare_[span];
    if (!spare.empty()) {
      uint8_t* base = spare.back();
      spare.pop_back();
      // Checks the whole reused span against the fill pattern. Any byte that differs shows a write
      // made after Give.
      for (size_t i = 0; i < span; ++i) *writtenAfterFree |= base[i] != kFreed;
      return base;
    }
    // Reserves one page more than span and makes that last page inaccessible, so the first byte
    // past the region faults. On failure base is null and no protection is set.
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base) VirtualProtect(base + span, page, PAGE_NOACCESS, &old);
    return base;
  }
  // The region waits in a FIFO. Only when more than kQuarantine regions are waiting does the
  // oldest become spare: the 257th Give moves the first one.
  void Give(uint8_t* base, size_t span) {
    std::memset(base, kFreed, span);
    quarantine_.push_back({base, span});
    if (quarantine_.size() > kQuarantine) {
      spare_[quarantine_.front().second].push_back(quarantine_.front().first);
      quarantine_.pop_front();
    }
  }

 private:
  static constexpr uint8_t kFreed = 0xDD;
  static constexpr size_t kQuarantine = 256;
  std::map<size_t, std::vector<uint8_t*>> spare_;
  std::deque<std::pair<uint8_t*, size_t>> quarantine_;
};

// One pool shared by every simulator in the process, so regions freed by one UsbSim can be handed
// to the next.
RegionPool& Regions() {
  static RegionPool pool;
  return pool;
}

// The system page size is queried once, on first use.
size_t PageSize() {
  static size_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<size_t>(info.dwPageSize);
  }();
  return page;
}

}  // namespace

// The name is part of the key that DeviceIoControl uses to number repeated requests.
const char* KindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::RootHubName: return "RootHubName";
    case RequestKind::NodeInformation: return "NodeInformation";
    case RequestKind::ConnectionInformation: return "ConnectionInformation";
    case RequestKind::Descriptor: return "Descriptor";
    case RequestKind::ConnectionName: return "ConnectionName";
    default: return "Unknown";
  }
}

// Hubs are copied in the tree's order, so the index of each hub in hubs_ equals its index in
// tree.hubs. Controller::rootHub and Device::hub, which are copied as they stand, therefore still
// point at the right hubs.
UsbSim::UsbSim(const usbtree::UsbTree& tree) {
  for (const usbtree::UsbHub& h : tree.hubs) {
    Hub hub;
    hub.path = h.path;
    hub.name = usbtree::Utf8ToUtf16(h.name);
    hub.portCount = h.portCount;
    hub.nodeFails = h.nodeFails;
    for (const usbtree::UsbPort& p : h.ports) {
      Device d = DeviceFromModel(p);
      d.hub = p.hub;
      hub.ports[p.number] = d;
    }
    hubs_.push_back(hub);
  }
  for (const usbtree::UsbController& c : tree.controllers) {
    Controller controller;
    controller.index = c.index;
    controller.rootHub = c.rootHub;
    controllers_.push_back(controller);
  }
}

// Returns the regions of blocks that are still live. Leaks must be read through Problems before
// the simulator is destroyed.
UsbSim::~UsbSim() {
  for (auto& kv : blocks_) Regions().Give(kv.second.base, kv.second.span);
}

// Linear search by exact path. A wrong path ends the program instead of returning something a test
// might go on using.
Hub& UsbSim::HubAt(const std::string& path) {
  for (Hub& h : hubs_)
    if (h.path == path) return h;
  std::fprintf(stderr, "usbsim: no hub at %s\n", path.c_str());
  std::abort();
}

// Splits at the last dot, so "C0.2.5" looks up port 5 of hub "C0.2". A path without a dot, or a
// port with no device, aborts.
Device& UsbSim::DeviceAt(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) {
    Hub& hub = HubAt(path.substr(0, dot));
    auto it = hub.ports.find(static_cast<unsigned>(std::strtoul(path.c_str() + dot + 1, nullptr, 10)));
    if (it != hub.ports.end()) return it->second;
  }
  std::fprintf(stderr, "usbsim: no device at %s\n", path.c_str());
  std::abort();
}

// Stores an absolute allocation number. With 10 allocations made, FailAllocation(3) sets failAt_
// to 13, so the third GlobalAlloc from now returns null.
void UsbSim::FailAllocation(unsigned n) { failAt_ = n ? static_cast<unsigned>(allocations_) + n : 0; }

// The maxima restart at the current live counts, so blocks and handles that outlive the reset
// still count. allocations_ is kept, so a pending FailAllocation still fires on the same call.
void UsbSim::ResetCounts() {
  requests_.clear();
  sequences_.clear();
  opens_ = 0;
  maxHandles_ = handles_.size();
  maxBlocks_ = blocks_.size();
}

void UsbSim::Error(const std::string& text) { errors_.push_back(text); }

std::string UsbSim::Problems() const {
  std::string text;
  for (const std::string& e : errors_) text += e + "\n";
  for (auto& kv : blocks_)
    text += "block " + std::to_string(kv.second.number) + " of " + std::to_string(kv.second.size) +
            " bytes never freed\n";
  // A handle names its hub by path, or its controller as "HCD" followed by the controller's index.
  for (auto& kv : handles_) {
    const Target& t = kv.second;
    text += "handle of " +
            (t.hub >= 0 ? hubs_[t.hub].path : "HCD" + std::to_string(controllers_[t.controller].index)) +
            " never closed\n";
  }
  return text;
}

// ---- handles ----

HANDLE UsbSim::CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
  // Every call counts as an open, including calls that fail.
  ++opens_;
  if (access != GENERIC_WRITE || share != FILE_SHARE_WRITE || security || disposition != OPEN_EXISTING || flags ||
      templateFile)
    Error(std::string("CreateFileA(") + path + ") with other access, sharing or options than a device path needs");
  Target target;
  // A null path is read as an empty string and so opens nothing.
  const std::string p = path ? path : "";
  const std::string prefix = "\\\\.\\";
  if (p.compare(0, prefix.size(), prefix) == 0) {
    const std::string rest = p.substr(prefix.size());
    // Only controllers whose opens flag is set can match, and only by the exact text "HCD"
    // followed by their index.
    for (size_t i = 0; i < controllers_.size(); ++i)
      if (controllers_[i].opens && rest == "HCD" + std::to_string(controllers_[i].index)) target.controller = int(i);
    // As Windows does, the path is read in the ANSI code page: a hub name
    // outside ASCII opens only when the walk converted it that way.
    const std::u16string wide = AnsiToUtf16(rest);
    // Hubs are tried only when no controller matched, and never a hub whose name is empty.
    for (size_t i = 0; i < hubs_.size() && target.controller < 0; ++i)
      if (hubs_[i].opens && !hubs_[i].name.empty() && wide == hubs_[i].name) target.hub = int(i);
  }
  if (target.controller < 0 && target.hub < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Handle values start at 0x1000 and go up by 4 and are never reused, so a handle that has been
  // closed is never found open again.
  HANDLE h = reinterpret_cast<HANDLE>(nextHandle_);
  nextHandle_ += 4;
  handles_[h] = target;
  maxHandles_ = std::max(maxHandles_, handles_.size());
  return h;
}

BOOL UsbSim::CloseHandle(HANDLE handle) {
  // erase returns 0 for a handle that is unknown or already closed, so a second close is reported.
  if (!handles_.erase(handle)) {
    Error("CloseHandle of a handle that is not open");
    return FALSE;
  }
  return TRUE;
}

// ---- blocks ----

HGLOBAL UsbSim::GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Counted before the failure checks, so a failed allocation also uses up a number.
  ++allocations_;
  if (flags != (GMEM_FIXED | GMEM_ZEROINIT)) Error("GlobalAlloc without GMEM_FIXED | GMEM_ZEROINIT");
  // An injected failure or an oversize request returns null without recording an error.
  if ((failAt_ && allocations_ == failAt_) || bytes > allocationLimit_) return nullptr;
  const size_t page = PageSize();
  // Rounds the data up to the alignment, then the region up to whole pages, with at least one
  // page. For 13 bytes with alignment 8 and 4096-byte pages, dataSpan is 16 and span is 4096. The
  // data starts 16 bytes before the guard page, so 3 canary bytes lie between its end and the
  // guard page.
  const size_t dataSpan = (bytes + alignment_ - 1) / alignment_ * alignment_;
  const size_t span = std::max<size_t>(1, (dataSpan + page - 1) / page) * page;
  bool writtenAfterFree = false;
  uint8_t* base = Regions().Take(span, page, &writtenAfterFree);  // any access past the block faults
  if (!base) return nullptr;
  if (writtenAfterFree) Error("a freed block was written after it was freed");
  Block b{base, span, base + span - dataSpan, bytes, allocations_};
  // Canaries go over the whole span first. Then only the requested bytes are zeroed, as
  // GMEM_ZEROINIT asks.
  std::memset(base, kCanary, span);
  std::memset(b.start, 0, bytes);
  // Keyed by start, because start is the value the caller holds and passes back to GlobalFree.
  blocks_[b.start] = b;
  maxBlocks_ = std::max(maxBlocks_, blocks_.size());
  return b.start;
}

// Checks the padding before start and the bytes from the end of the data up to the guard page.
bool UsbSim::CanariesIntact(const Block& b) const {
  for (const uint8_t* p = b.base; p < b.start; ++p)
    if (*p != kCanary) return false;
  for (const uint8_t* p = b.start + b.size; p < b.base + b.span; ++p)
    if (*p != kCanary) return false;
  return true;
}

// Returns the block on failure and null on success, as GlobalFree reports.
HGLOBAL UsbSim::GlobalFree(HGLOBAL block) {
  auto it = blocks_.find(static_cast<const uint8_t*>(block));
  if (it == blocks_.end()) {
    Error("GlobalFree of a block that is not allocated (freed twice, or never allocated)");
    return block;
  }
  if (!CanariesIntact(it->second))
    Error("block " + std::to_string(it->second.number) + " of " + std::to_string(it->second.size) +
          " bytes was written outside its bounds");
  // The region goes into quarantine, so writes through a stale pointer are caught when the region
  // is reused.
  Regions().Give(it->second.base, it->second.span);
  blocks_.erase(it);
  return nullptr;
}

// upper_bound gives the first block starting above q. The one before it has the greatest start not
// above q, and it is accepted only if q lies inside its whole region.
const UsbSim::Block* UsbSim::BlockHolding(const void* p) const {
  auto* q = static_cast<const uint8_t*>(p);
  auto it = blocks_.upper_bound(q);
  if (it == blocks_.begin()) return nullptr;
  --it;
  const Block& b = it->second;
  return q >= b.base && q < b.base + b.span ? &b : nullptr;
}

// A zero size is never checked, even with a null pointer. A buffer outside every simulator block,
// such as one on the stack, passes unchecked.
void UsbSim::CheckBuffer(const char* what, const void* p, DWORD size) {
  if (!size) return;
  if (!p) {
    Error(std::string(what) + " buffer is null with a size of " + std::to_string(size));
    return;
  }
  const Block* b = BlockHolding(p);
  // For a 20-byte block, a buffer at start + 16 of 8 bytes ends at 24, past 20, and is reported.
  if (b && (static_cast<const uint8_t*>(p) < b->start ||
            static_cast<const uint8_t*>(p) + size > b->start + b->size))
    Error(std::string(what) + " buffer of " + std::to_string(size) + " bytes lies outside block " +
          std::to_string(b->number) + " of " + std::to_string(b->size) + " bytes");
}

// ---- requests ----

BOOL UsbSim::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                             LPDWORD returned, LPOVERLAPPED overlapped) {
  // Answer and its helpers fill in target, kind, port and the descriptor fields while they work
  // out the reply.
  Request request;
  request.code = code;
  request.inSize = inSize;
  request.outSize = outSize;
  auto h = handles_.find(device);
  // An unknown handle returns FALSE before anything is logged or the last error is set.
  if (h == handles_.end()) {
    Error("DeviceIoControl on a handle that is not open");
    return FALSE;
  }
  if (overlapped) Error("DeviceIoControl with an overlapped structure");
  if (!returned) Error("DeviceIoControl without a byte count");
  CheckBuffer("input", in, inSize);
  CheckBuffer("output", out, outSize);

  const Target target = h->second;
  // A null input buffer is passed on with size 0, so the answering code never reads through it.
  Reply reply = Answer(target, request, static_cast<const uint8_t*>(in), in ? inSize : 0, outSize);
  // Repeats are counted per target, port, kind, wValue and wIndex. A second request for the same
  // string in the same language on the same port gets sequence 2, which a fault hook can use to
  // fail only a retry.
  std::string key = request.target + "|" + std::to_string(request.port) + "|" + KindName(request.kind) + "|" +
                    std::to_string(request.wValue) + "|" + std::to_string(request.wIndex);
  request.sequence = ++sequences_[key];
  requests_.push_back(request);
  // The hook runs after the request is logged and numbered, and before any byte reaches the
  // caller, so changes it makes to the reply are what the caller sees.
  if (hook_) hook_(request, reply);

  // Buffered I/O: the reported bytes of the driver's buffer reach the caller,
  // never more than the caller's buffer (or its block) holds.
  size_t room = out ? outSize : 0;
  // An output buffer inside a block may only receive bytes up to the end of that block's data, and
  // none when it starts in the block's padding. For a 35-byte block and an outSize of 365 passed
  // at its start, room is 35.
  if (const Block* b = out ? BlockHolding(out) : nullptr) {
    auto* o = static_cast<const uint8_t*>(out);
    room = o < b->start || o >= b->start + b->size ? 0 : std::min<size_t>(room, b->start + b->size - o);
  }
  if (reply.ok) {
    size_t n = std::min<size_t>(room, reply.out.size());
    // The copy is the smallest of room, the reply's buffer and returned, unless the reply claims
    // to write past returned.
    if (!reply.writesPastReturned) n = std::min<size_t>(n, reply.returned);
    if (n) std::memcpy(out, reply.out.data(), n);
  }
  // The caller is told reply.returned even when fewer bytes were copied, and 0 on failure.
  if (returned) *returned = reply.ok ? reply.returned : 0;
  // The last error is set on success as well, so a stale code from an earlier failure never
  // remains.
  SetLastError(reply.ok ? ERROR_SUCCESS : ERROR_GEN_FAILURE);
  return reply.ok;
}

Reply UsbSim::Answer(const Target& target, Request& request, const uint8_t* in, DWORD inSize,
                             DWORD outSize) {
  // A controller answers only the root hub name. Its reply has the name after a 4-byte length and
  // takes no input.
  if (target.controller >= 0) {
    const Controller& c = controllers_[target.controller];
    request.target = "HCD" + std::to_string(c.index);
    if (request.code != kRootHubNameOrNodeInfo) {
      Error("request " + std::to_string(request.code) + " sent to a host controller");
      return {};
    }
    request.kind = RequestKind::RootHubName;
    if (inSize) Error("root hub name request with input");
    const Hub& root = hubs_[c.rootHub];
    return AnswerName(root.name, root.nameUnterminated, 4, nullptr, 0, outSize);
  }
  const Hub& hub = hubs_[target.hub];
  request.target = hub.path;
  return AnswerHub(hub, request, in, inSize, outSize);
}

// The shared code means node information when the handle is a hub; every other code needs a
// ConnectionIndex.
Reply UsbSim::AnswerHub(const Hub& hub, Request& request, const uint8_t* in, DWORD inSize, DWORD outSize) {
  Reply reply;
  if (request.code == kRootHubNameOrNodeInfo) {
    request.kind = RequestKind::NodeInformation;
    // A size mismatch is logged, but the request is still answered unless the output is shorter
    // than 76 bytes.
    if (inSize != 76 || outSize != 76) Error(hub.path + ": node information request not 76 bytes each way");
    if (hub.nodeFails || outSize < 76) return reply;
    reply.out.assign(outSize, 0);
    reply.out[4] = 9;       // bDescriptorLength
    reply.out[5] = 0x29;    // hub descriptor
    // The port count is capped at 255 because it fills a single byte.
    reply.out[6] = static_cast<uint8_t>(std::min(hub.portCount, 255u));
    reply.out[9] = 50;      // bPowerOnToPowerGood
    reply.returned = 76;
    reply.ok = TRUE;
    return reply;
  }
  if (inSize < 4) {
    Error(hub.path + ": request " + std::to_string(request.code) + " without a ConnectionIndex");
    return reply;
  }
  request.port = Get32(in);
  // A port number out of range is logged here. portValid then makes the request itself fail.
  if (request.port == 0 || request.port > hub.portCount)
    Error(hub.path + ": request for port " + std::to_string(request.port) + " of a hub with " +
          std::to_string(hub.portCount) + " ports");
  auto it = hub.ports.find(request.port);
  const Device* device = it == hub.ports.end() ? nullptr : &it->second;
  const bool portValid = request.port >= 1 && request.port <= hub.portCount;

  switch (request.code) {
    // The output starts as a copy of the input, since buffered I/O shares one buffer. The device
    // descriptor goes in at offsets 4 to 21. An empty port still succeeds with those fields left
    // at zero, and 35 bytes are reported whatever outSize is.
    case kConnectionInformation: {
      request.kind = RequestKind::ConnectionInformation;
      if (inSize != 365 || outSize != 365) Error(hub.path + ": connection information request not 365 bytes each way");
      if (!portValid || outSize < 35) return reply;
      reply.out.assign(in, in + std::min<DWORD>(inSize, outSize));
      reply.out.resize(outSize, 0);
      if (device) {
        std::copy_n(device->deviceDescriptor.begin(), std::min<size_t>(18, device->deviceDescriptor.size()),
                    reply.out.begin() + 4);
        reply.out[22] = device->status == 1 ? 1 : 0;
        reply.out[24] = device->isHub ? 1 : 0;
        // Stores the port number plus one: port 3 writes 4.
        Put16(reply.out, 25, request.port + 1);
        Put32(reply.out, 31, device->status);
      }
      reply.returned = 35;
      reply.ok = TRUE;
      return reply;
    }
    case kDescriptorFromConnection:
      request.kind = RequestKind::Descriptor;
      if (!portValid) return reply;
      return AnswerDescriptor(hub, request, in, outSize);
    case kConnectionName: {
      request.kind = RequestKind::ConnectionName;
      if (inSize != outSize) Error(hub.path + ": connection name request with different input and output sizes");
      // Succeeds only for a valid port whose device is a hub with a hub behind it. The name
      // follows a 32-bit length that sits at offset 4.
      if (!portValid || !device || !device->isHub || device->hub < 0) return reply;
      const Hub& below = hubs_[device->hub];
      return AnswerName(below.name, below.nameUnterminated, 8, in, inSize, outSize);
    }
    default:
      Error(hub.path + ": unknown request " + std::to_string(request.code));
      return reply;
  }
}

// The 12-byte header carries wValue at 6, wIndex at 8 and wLength at 10, and bytes 4 and 5 must be
// zero. Size mismatches are logged but still answered. Only a port with status 1 and a known
// descriptor succeeds.
Reply UsbSim::AnswerDescriptor(const Hub& hub, Request& request, const uint8_t* in, DWORD outSize) {
  Reply reply;
  if (request.inSize < 12) {
    Error(hub.path + ": descriptor request shorter than its header");
    return reply;
  }
  request.wValue = Get16(in + 6);
  request.wIndex = Get16(in + 8);
  request.wLength = Get16(in + 10);
  if (in[4] || in[5]) Error(hub.path + ": descriptor request with bmRequest or bRequest set");
  if (request.inSize != 12u + request.wLength || outSize != request.inSize)
    Error(hub.path + ": descriptor request of " + std::to_string(request.inSize) + "/" + std::to_string(outSize) +
          " bytes for wLength " + std::to_string(request.wLength));
  auto it = hub.ports.find(request.port);
  if (it == hub.ports.end() || it->second.status != 1 || outSize < 12) return reply;
  const Device& d = it->second;
  // wValue 0x0302 asks for string 2 in language wIndex. String 0, the language list, is looked up
  // under language 0 whatever wIndex says. Types 1 and 2 succeed only with index 0.
  const uint8_t type = request.wValue >> 8, index = request.wValue & 0xFF;
  const std::vector<uint8_t>* descriptor = nullptr;
  if (type == 1 && index == 0) descriptor = &d.deviceDescriptor;
  if (type == 2 && index == 0) descriptor = &d.configuration;
  if (type == 3) {
    auto s = d.strings.find({index, index == 0 ? uint16_t{0} : request.wIndex});
    if (s != d.strings.end()) descriptor = &s->second;
  }
  if (!descriptor || descriptor->empty()) return reply;
  reply.out.assign(in, in + std::min<DWORD>(request.inSize, outSize));
  reply.out.resize(outSize, 0);
  // Takes the smallest of wLength, the descriptor's size and the room after the header. An 18-byte
  // configuration asked for with wLength 9 gives 9 bytes and returned 21, which is how a first
  // read gets wTotalLength.
  const size_t n = std::min<size_t>({request.wLength, descriptor->size(), outSize - 12u});
  std::copy_n(descriptor->begin(), n, reply.out.begin() + 12);
  reply.returned = static_cast<DWORD>(12 + n);
  reply.ok = TRUE;
  return reply;
}

// Writes a 32-bit length at fixed - 4 and the UTF-16 name at fixed. The length counts the
// terminating NUL unless the name is unterminated. For a 9-unit name with fixed 4 the length is
// 24; with outSize 6, one unit fits and 6 is returned, while the length still says 24 so the
// caller can ask again with a larger buffer.
Reply UsbSim::AnswerName(const std::u16string& name, bool unterminated, size_t fixed, const uint8_t* in,
                                 DWORD inSize, DWORD outSize) {
  Reply reply;
  if (name.empty() || outSize < fixed + 2) return reply;
  reply.out.assign(outSize, 0);
  if (in) std::copy_n(in, std::min<DWORD>(inSize, outSize), reply.out.begin());
  const size_t units = name.size() + (unterminated ? 0 : 1);
  const uint32_t actual = static_cast<uint32_t>(fixed + 2 * units);
  Put32(reply.out, fixed - 4, actual);
  for (size_t i = 0; i < name.size() && fixed + 2 * i + 1 < outSize; ++i) Put16(reply.out, fixed + 2 * i, name[i]);
  reply.returned = std::min<DWORD>(outSize, actual);
  reply.ok = TRUE;
  return reply;
}

// ---- the tree from the scenario, and what a scan of it costs ----

usbtree::UsbTree ScenarioUsbTree() {
  const std::string path = scenario::FilePath();
  usbtree::UsbTree tree;
  // A scenario path that is empty or cannot be read falls back to the default tree.
  if (path.empty() || !usbtree::LoadUsbTreeFile(path, &tree, nullptr)) return usbtree::DefaultUsbTree();
  return tree;
}

namespace {

// Declared ahead because ports and hubs count each other's requests recursively.
size_t HubRequests(const usbtree::UsbTree& tree, const usbtree::UsbHub& hub);

// A connected port adds two configuration reads and, when any string index is non-zero, one
// language-list read plus one read per index and language, with languages capped at 126 as in
// LanguageDescriptor. Indices are counted per entry, not per distinct value. Manufacturer 1,
// product 2, configuration 3, one interface with index 0 and one language give 1 + 2 + 1 + 3 = 7.
size_t PortRequests(const usbtree::UsbTree& tree, const usbtree::UsbPort& port) {
  size_t n = 1;  // connection information
  if (port.status == 1) {
    n += 2;      // configuration: 9 bytes, then wTotalLength
    std::vector<uint8_t> named{port.iManufacturer, port.iProduct, port.iSerialNumber, port.iConfiguration};
    named.insert(named.end(), port.interfaces.begin(), port.interfaces.end());
    size_t indices = static_cast<size_t>(std::count_if(named.begin(), named.end(), [](uint8_t i) { return i != 0; }));
    if (indices) n += 1 + indices * std::min<size_t>(port.languages.size(), 126);
  }
  if (port.isHub) {
    const usbtree::UsbHub& below = tree.hubs[port.hub];
    // A hub with an empty name costs one failed name request. A named hub costs two name requests
    // plus everything below it.
    n += below.name.empty() ? 1 : 2 + HubRequests(tree, below);
  }
  return n;
}

// A failing node request stops the count. Otherwise every port costs a connection request, counted
// once through portCount, so PortRequests' own 1 is taken away for ports that have a model.
size_t HubRequests(const usbtree::UsbTree& tree, const usbtree::UsbHub& hub) {
  size_t n = 1;  // node information
  if (hub.nodeFails) return n;
  n += hub.portCount;  // connection information of every port, empty ones included
  for (const usbtree::UsbPort& port : hub.ports) n += PortRequests(tree, port) - 1;
  return n;
}

}  // namespace

// The default tree gives 13: two root name requests, one node request, four connection requests
// and six more for the device on port 1.
size_t RequiredRequests(const usbtree::UsbTree& tree) {
  size_t n = 0;
  for (const usbtree::UsbController& c : tree.controllers) {
    const usbtree::UsbHub& root = tree.hubs[c.rootHub];
    n += root.name.empty() ? 1 : 2 + HubRequests(tree, root);
  }
  return n;
}

}  // namespace usbsim
