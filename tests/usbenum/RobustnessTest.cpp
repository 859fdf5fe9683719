// Seeded random trees whose descriptors and driver answers are mutated
// (lengths, types, counts, truncations, failures, failed allocations), each
// walked once: every block freed once and never overrun, every handle
// closed, every controller still walked, and the tag text always empty or a
// terminated text with both tags. The run is made twice: with blocks aligned
// to 8 bytes, and with every block ending right at the inaccessible page, so
// that a read even one byte past any block faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "ScanFixture.h"

using usbsim::Reply;
using usbsim::Request;
using usbsim::RequestKind;
using usbsim::UsbSim;

namespace {

using Rng = std::mt19937;

// Uniform over 0 to n - 1, so Pick(rng, 5) gives 0 to 4.
unsigned Pick(Rng& rng, unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
// True for percent of the 100 values, so Chance(rng, 25) holds about one time in four.
bool Chance(Rng& rng, unsigned percent) { return Pick(rng, 100) < percent; }

// Lengths that sit on the edges of the rules.
uint8_t EdgeLength(Rng& rng) {
  static const uint8_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 254, 255};
  // sizeof serves as the count only because the elements are single bytes.
  return lengths[Pick(rng, sizeof lengths)];
}

std::u16string Text(Rng& rng) {
  static const std::u16string pieces[] = {u"fw:", u"psr:", u"FW:", u"Psr:", u"vrx.xpv", u" ", u"a", u"\u00E9",
                                          u"\u65E5", std::u16string(1, u'\0'), u"long text for a string descriptor "};
  std::u16string t;
  // Pick(rng, 8) gives 0 to 7 pieces, so the text may be empty. One piece is a single NUL code
  // unit placed inside the text.
  for (unsigned n = Pick(rng, 8); n; --n) t += pieces[Pick(rng, sizeof pieces / sizeof pieces[0])];
  // 126 code units is the most a string descriptor of bLength 254 holds.
  if (t.size() > 126) t.resize(126);
  return t;
}

void AddPorts(Rng& rng, usbtree::UsbTree& tree, int hubIndex, int depth) {
  const unsigned count = tree.hubs[hubIndex].portCount;
  for (unsigned p = 1; p <= count; ++p) {
    if (!Chance(rng, 60)) continue;
    usbtree::UsbPort port;
    port.number = p;
    port.path = tree.hubs[hubIndex].path + "." + std::to_string(p);
    // Most ports report status 1. The rest draw 0 to 6, which can also give 1.
    port.status = Chance(rng, 85) ? 1 : Pick(rng, 7);
    port.iManufacturer = Chance(rng, 30) ? static_cast<uint8_t>(Pick(rng, 5)) : 0;
    port.iProduct = Chance(rng, 30) ? static_cast<uint8_t>(Pick(rng, 5)) : 0;
    port.iSerialNumber = Chance(rng, 20) ? static_cast<uint8_t>(Pick(rng, 5)) : 0;
    port.iConfiguration = Chance(rng, 70) ? static_cast<uint8_t>(Pick(rng, 5)) : 0;
    port.interfaces.clear();
    // Indices run from 0 to 4, with 0 naming no string, and the same index may appear more than
    // once.
    for (unsigned n = Pick(rng, 4); n; --n) port.interfaces.push_back(static_cast<uint8_t>(Pick(rng, 5)));
    port.languages.clear();
    // Up to three language ids, from 0x0401 to 0x0414.
    for (unsigned n = Pick(rng, 4); n; --n) port.languages.push_back(static_cast<uint16_t>(0x0401 + Pick(rng, 20)));
    for (uint8_t i = 1; i < 5; ++i)
      if (Chance(rng, 70)) port.strings.push_back({i, 0, Text(rng)});
    if (!port.languages.empty() && Chance(rng, 40))
      port.strings.push_back({static_cast<uint8_t>(1 + Pick(rng, 4)), port.languages[0], Text(rng)});
    // Hubs nest at most four deep, with the root hub counting as depth 1.
    if (depth < 4 && Chance(rng, 25)) {
      port.isHub = true;
      usbtree::UsbHub hub;
      hub.path = port.path;
      hub.name = Chance(rng, 90) ? "HUB_" + port.path : "";
      hub.portCount = Pick(rng, 5);
      hub.nodeFails = Chance(rng, 5);
      // Hubs are referred to by index, not by reference, because push_back in this call and in
      // deeper ones may move the vector. The index is taken before the push, so it names this hub.
      port.hub = static_cast<int>(tree.hubs.size());
      tree.hubs.push_back(hub);
      AddPorts(rng, tree, port.hub, depth + 1);
    }
    tree.hubs[hubIndex].ports.push_back(port);
  }
}

usbtree::UsbTree RandomTree(Rng& rng) {
  usbtree::UsbTree tree;
  for (unsigned c = 0; c < 10; ++c) {
    // Controller 0 is present 70% of the time and each of controllers 1 to 9 at 12%, so trees with
    // no controller, or with gaps in the numbering, occur.
    if (!Chance(rng, c == 0 ? 70 : 12)) continue;
    usbtree::UsbHub root;
    root.path = "C" + std::to_string(c);
    root.name = Chance(rng, 95) ? "ROOT_HUB" + std::to_string(c) : "";
    root.portCount = Pick(rng, 7);
    // rootHub is the index the root gets on the next line.
    tree.controllers.push_back({c, static_cast<int>(tree.hubs.size())});
    tree.hubs.push_back(root);
    AddPorts(rng, tree, tree.controllers.back().rootHub, 1);
  }
  return tree;
}

// Changes the raw descriptors the devices answer with.
void MutateDescriptors(Rng& rng, UsbSim& sim) {
  for (usbsim::Hub& hub : sim.hubs()) {
    hub.nameUnterminated = Chance(rng, 5);
    hub.opens = Chance(rng, 95);
    for (auto& kv : hub.ports) {
      usbsim::Device& d = kv.second;
      std::vector<uint8_t>& c = d.configuration;
      // Offsets that are multiples of 9 are entry starts while all entries are 9 bytes long, so
      // this writes an edge bLength there.
      if (Chance(rng, 30) && c.size() > 9) c[9 * Pick(rng, static_cast<unsigned>(c.size() / 9))] = EdgeLength(rng);
      if (Chance(rng, 15)) c[1 + 9 * Pick(rng, static_cast<unsigned>(c.size() / 9))] = static_cast<uint8_t>(Pick(rng, 6));
      if (Chance(rng, 10)) c.resize(Pick(rng, 40));
      // Byte 2 is wTotalLength's low byte, set here to 0 to 63.
      if (Chance(rng, 10) && c.size() >= 4) c[2] = static_cast<uint8_t>(Pick(rng, 64));
      if (Chance(rng, 10) && !c.empty()) c[Pick(rng, static_cast<unsigned>(c.size()))] = static_cast<uint8_t>(Pick(rng, 256));
      // Bytes 14 to 16 of a standard device descriptor are iManufacturer, iProduct and
      // iSerialNumber; one of them is set to 0 to 5.
      if (Chance(rng, 10)) d.deviceDescriptor[14 + Pick(rng, 3)] = static_cast<uint8_t>(Pick(rng, 6));
      for (auto& s : d.strings) {
        // Byte 0 of a string descriptor is bLength and byte 1 is its type.
        if (Chance(rng, 8) && !s.second.empty()) s.second[0] = EdgeLength(rng);
        if (Chance(rng, 4) && s.second.size() > 1) s.second[1] = static_cast<uint8_t>(Pick(rng, 5));
        if (Chance(rng, 4)) s.second.resize(Pick(rng, 6));
      }
    }
  }
}

// Changes driver answers as they are given.
void MutateAnswers(Rng& rng, UsbSim& sim) {
  // The hook draws from its own generator, seeded once from rng and shared between copies of the
  // hook. This keeps the trees that follow independent of how many requests this scan makes.
  auto answerRng = std::make_shared<Rng>(rng());
  sim.SetFaultHook([answerRng](const Request& q, Reply& a) {
    Rng& r = *answerRng;
    // About 12 answers in 100 are changed.
    if (!Chance(r, 12)) return;
    switch (Pick(r, 6)) {
      case 0:
        a.ok = FALSE;
        break;
      case 1:
        a.returned += Pick(r, 5) - 2;
        break;
      case 2:
        a.returned = Pick(r, 300);
        break;
      case 3:  // a byte of the answer, but never the port count the simulator checks against
        if (!a.out.empty() && q.kind != RequestKind::NodeInformation) a.out[Pick(r, static_cast<unsigned>(a.out.size()))] = EdgeLength(r);
        break;
      case 4:  // ActualLength of a name, or bLength of a descriptor
        if (q.kind == RequestKind::RootHubName && a.out.size() >= 4) a.out[Pick(r, 2)] = EdgeLength(r);
        if (q.kind == RequestKind::ConnectionName && a.out.size() >= 8) a.out[4 + Pick(r, 4)] = EdgeLength(r);
        if (q.kind == RequestKind::Descriptor && a.out.size() > 12) a.out[12] = EdgeLength(r);
        break;
      default:
        if (q.kind == RequestKind::ConnectionInformation && a.out.size() > 34) {
          a.out[24] = static_cast<uint8_t>(Pick(r, 2));
          a.out[31] = static_cast<uint8_t>(Pick(r, 3));
        }
        break;
    }
  });
}

bool TagTextValid(const char* text, std::string* why) {
  // The terminator must come within the first 256 bytes of FirmwareTagText.
  const void* end = std::memchr(text, 0, 256);
  if (!end) {
    *why = "not terminated";
    return false;
  }
  // An empty text passes; any other text needs both "FW:" and "PSR:".
  if (*text && !(std::strstr(text, "FW:") && std::strstr(text, "PSR:"))) {
    *why = std::string("lacks a tag: ") + text;
    return false;
  }
  return true;
}

// Every controller whose path opens is asked for its root hub name, however
// the trees before it failed: no failure ends the whole scan.
bool EveryControllerAsked(UsbSim& sim, const usbtest::ScanResult& r, std::string* why) {
  for (const usbsim::Controller& c : sim.controllers()) {
    const std::string target = "HCD" + std::to_string(c.index);
    // A controller whose path does not open is exempt. The request target is "HCD" plus the index,
    // e.g. HCD3 for controller 3.
    if (c.opens && usbtest::CountKind(r.requests, RequestKind::RootHubName, target) == 0) {
      *why = target + " was not walked";
      return false;
    }
  }
  return true;
}

void WalkMutatedTrees(size_t alignment) {
  // With a fixed seed, a failure names the tree index and seed, and a rerun repeats the same
  // trees.
  const unsigned seed = 20261216;
  const int trees = 5000;
  Rng rng(seed);
  int tagged = 0, failedAllocations = 0, withStrings = 0;
  size_t requests = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < trees; ++i) {
    usbtree::UsbTree tree = RandomTree(rng);
    UsbSim sim(tree);
    sim.SetBlockAlignment(alignment);
    MutateDescriptors(rng, sim);
    MutateAnswers(rng, sim);
    // One tree in five passes FailAllocation a number from 1 to 40.
    if (Chance(rng, 20)) {
      sim.FailAllocation(1 + Pick(rng, 40));
      ++failedAllocations;
    }
    usbtest::ScanResult r = usbtest::RunScan(sim);
    requests += r.requests.size();
    tagged += !r.tag.empty();
    withStrings += usbtest::StringsRequested(r.requests) != "";
    std::string why;
    // Assertions stop at the first bad tree, so later trees cannot bury its report.
    ASSERT_TRUE(TagTextValid(FirmwareTagText, &why)) << "tree " << i << " of seed " << seed << ": " << why;
    ASSERT_TRUE(EveryControllerAsked(sim, r, &why)) << "tree " << i << " of seed " << seed << ": " << why;
    ASSERT_EQ(r.problems, "") << "tree " << i << " of seed " << seed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("walked %d mutated trees (seed %u, blocks aligned to %zu): %zu driver requests, %d reading strings, "
              "%d with a tag, %d with a failed allocation, %.2f s\n",
              trees, seed, alignment, requests, withStrings, tagged, failedAllocations, seconds);
  // These floors keep the mutations from growing so strong that few scans reach strings or tags,
  // which would leave the checks above with little to test.
  EXPECT_GT(withStrings, trees / 4) << "the mutations should leave many devices readable";
  EXPECT_GT(tagged, 0) << "the mutations should leave some tags intact";
}

TEST(Robustness, MutatedTreesWalkCleanly) { WalkMutatedTrees(8); }

TEST(Robustness, MutatedTreesWalkCleanlyWithBlocksEndingAtThePage) { WalkMutatedTrees(1); }

}  // namespace

namespace {

// Unmutated random trees: the walk makes exactly the requests the tree needs.
TEST(Robustness, RandomTreesMakeExactlyTheRequiredRequests) {
  // No mutations, no fault hook and no alignment call here. RequiredRequests counts from the tree
  // the requests it needs, so an extra or a missing request fails the tree.
  Rng rng(7);
  for (int i = 0; i < 300; ++i) {
    usbtree::UsbTree tree = RandomTree(rng);
    UsbSim sim(tree);
    usbtest::ScanResult r = usbtest::RunScan(sim);
    ASSERT_EQ(r.requests.size(), usbsim::RequiredRequests(tree)) << "tree " << i;
    ASSERT_EQ(r.problems, "") << "tree " << i;
  }
}

}  // namespace
