/*
 * Turns a copy's progress into the words the front ends show, reusing the scan's facts and
 * wording.
 */
#include "imaging/ImagingText.h"

#include <algorithm>
#include <chrono>

namespace brindlewick {

int PercentCopied(const ImagingProgress& progress) {
  // A drive of no bytes reads as 0 %.
  if (progress.totalBytes == 0) return 0;
  // Done bytes are capped at the total and the division rounds down: 449 of 1000 bytes gives 44,
  // and never more than 100.
  return static_cast<int>(std::min(progress.doneBytes, progress.totalBytes) * 100 /
                          progress.totalBytes);
}

std::string DescribeBadSectors(std::uint64_t count) {
  if (count == 0) return "no bad sectors";
  return std::to_string(count) + (count == 1 ? " bad sector" : " bad sectors");
}

PaceFacts DescribeImagingFacts(const ImagingProgress& progress) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  PaceFacts facts;
  if (progress.bytesPerSecond) facts.speed = DescribeSpeed(*progress.bytesPerSecond);
  facts.elapsed = DescribeDuration(duration_cast<seconds>(progress.elapsed)) + " elapsed";
  if (progress.left) facts.left = DescribeTimeLeft(duration_cast<seconds>(*progress.left));
  facts.found = DescribeBadSectors(progress.badSectors);
  return facts;
}

std::string DescribeImaging(const ImagingProgress& progress) {
  return DescribeFacts(PercentCopied(progress), DescribeImagingFacts(progress));
}

std::string DescribeImagingPass(int pass) {
  switch (pass) {
    case 1:
      return "Copying what reads well";
    case 2:
      return "Copying the areas skipped";
    // Any pass other than 1 or 2 gets the third pass's words.
    default:
      return "Reading around bad sectors one by one";
  }
}

}  // namespace brindlewick
