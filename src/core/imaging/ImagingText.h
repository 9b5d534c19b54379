#pragma once

#include <string>

#include "carving/ScanPaceText.h"
#include "imaging/DriveImager.h"

namespace brindlewick {

// The whole percentage of the drive copied or known bad.
int PercentCopied(const ImagingProgress& progress);
// The facts of a copy's progress as a scan's are told, its bad sectors in
// place of the finds ("3 bad sectors").
PaceFacts DescribeImagingFacts(const ImagingProgress& progress);
// "44 %, 18.5 MB/s, 0:51 elapsed, about 1:05 left, 3 bad sectors".
std::string DescribeImaging(const ImagingProgress& progress);
// What the pass does: "Copying what reads well", ...
std::string DescribeImagingPass(int pass);
// "1 bad sector", "14 bad sectors", "no bad sectors".
std::string DescribeBadSectors(std::uint64_t count);

}  // namespace brindlewick
