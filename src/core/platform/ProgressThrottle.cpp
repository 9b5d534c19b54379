/*
 * Passes the first report, then one per interval since the last passed.
 */
#include "platform/ProgressThrottle.h"

namespace brindlewick {

bool ReportPacer::Due() {
  const Clock::time_point now = clock_ ? clock_() : Clock::now();
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

}  // namespace brindlewick
