#pragma once

#include <atomic>
#include <string>

#include "TerminalProgress.h"
#include "imaging/DriveImager.h"

namespace brindlewick {

// Shows a copy's progress as one redrawn line: " 44% [#####       ] 18.5
// MB/s, 0:51 elapsed, about 1:05 left, 3 bad sectors - Copying what reads
// well", at most five times a second.
class ImagingLine final : public ImagingObserver {
 public:
  explicit ImagingLine(TerminalProgress& terminal) : terminal_(terminal) {}
  void ReportImaging(const ImagingProgress& progress) override;

 private:
  TerminalProgress& terminal_;
  int percent_ = -1;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// What is said when a copy ended: "Copied 12.6 MB from SOURCE into FILE in
// 3.2 s; 14 bad sectors left as zeros; map: FILE.map", or how it stopped and
// how to carry it on. stopper names the signal that stopped it.
std::string ImagingSummary(const ImagingReport& report, const std::string& source,
                           const std::string& image, double seconds, const std::string& stopper);

}  // namespace brindlewick
