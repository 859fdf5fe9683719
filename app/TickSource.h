// The millisecond tick counter that the upgrade measures its elapsed time
// with: GetTickCount, unless a test has put a clock of its own in its place.
#pragma once

#include <stdint.h>

typedef uint32_t (*TickCountFunction)();

// The current tick count from the source in use.
uint32_t UpgradeTickCount();

// Puts source in place of GetTickCount; null restores GetTickCount.
void SetUpgradeTickSource(TickCountFunction source);
