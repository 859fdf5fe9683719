// Keeps C++ exceptions inside the library. The shipped 32-bit files link the
// GCC runtime statically with DWARF-2 unwinding, so an exception cannot pass
// from one module into another (it ends the process), and a C interface must
// not let one out anyway: each export, and the forwarder that the engine
// calls, runs its work through CatchAll.
#pragma once

namespace flashrelay {

// Runs body and returns what it returns; `refusal` when it throws anything.
template <typename Result, typename Body>
Result CatchAll(Result refusal, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return refusal;
  }
}

// Runs body; whatever it throws ends there. Returns false when it threw.
template <typename Body>
bool CatchAll(Body body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace flashrelay
