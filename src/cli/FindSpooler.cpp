#include "FindSpooler.h"

#include "extraction/Extraction.h"

namespace brindlewick {

// Made before every chunk of sectors the loop tests: the finds recorded since
// the last one are kept now.
void FindSpooler::ReportProgress(int percent) {
  const auto& files = found_.Files();
  for (; kept_ < files.size() && !spool_.Ended(); ++kept_) {
    for (const SectorRun& run : SectorsOfCopy(files[kept_], volumeBytes_))
      spool_.Keep(volume_, run.first, run.count);
  }
  shown_.ReportProgress(percent);
}

}  // namespace brindlewick
