#pragma once

#include <chrono>

#include "carving/ScanPace.h"

namespace brindlewick::test {

// A clock that moves only when told to.
struct FakeClock {
  PaceClock::time_point now{};

  void Advance(double seconds) {
    now += std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
  }
  PaceTimeSource Source() {
    return [this] { return now; };
  }
};

}  // namespace brindlewick::test
