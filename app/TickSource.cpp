// The upgrade's tick counter and the seam that lets tests replace it.
#include "TickSource.h"

#include <windows.h>

#include <atomic>

namespace {

uint32_t SystemTickCount() { return GetTickCount(); }

std::atomic<TickCountFunction> source{&SystemTickCount};

}  // namespace

uint32_t UpgradeTickCount() { return source.load(std::memory_order_acquire)(); }

void SetUpgradeTickSource(TickCountFunction replacement) {
  source.store(replacement ? replacement : &SystemTickCount, std::memory_order_release);
}
