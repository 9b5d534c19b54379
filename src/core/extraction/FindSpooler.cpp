/*
 * Copies each find's sectors into an unnamed file in the recovery folder while the scan runs:
 * OpenFindSpool makes the file, and FindSpooler copies every newly recorded find's runs before
 * passing each progress report on.
 */
#include "extraction/FindSpooler.h"

#include <unistd.h>

#include "extraction/Extraction.h"
#include "extraction/RecoveryFolder.h"

namespace brindlewick {

std::unique_ptr<SectorSpool> OpenFindSpool(VolumeSource& volumes, char letter,
                                           const std::filesystem::path& folder) {
  const std::optional<VolumeIdentity> identity = volumes.Identify(letter, nullptr);
  if (!identity || !identity->blockDevice) return nullptr;
  RecoveryFolder opened = OpenRecoveryFolder(volumes, std::string(1, letter), folder, false);
  if (!opened.folder) return nullptr;
  std::string name;
  FileDescriptor file = opened.folder->MakePartial(name);
  if (!file.IsValid()) return nullptr;
  ::unlinkat(opened.folder->Descriptor(), name.c_str(), 0);
  return std::make_unique<SectorSpool>(std::move(file));
}

// Made before every chunk of sectors the loop tests: the finds recorded since
// the last one are kept now.
void FindSpooler::ReportProgress(int percent) {
  const auto& files = found_.Files();
  // Stops once the spool has ended; kept_ then no longer advances.
  for (; kept_ < files.size() && !spool_.Ended(); ++kept_) {
    for (const SectorRun& run : SectorsOfCopy(files[kept_], volumeBytes_))
      spool_.Keep(volume_, run.first, run.count);
  }
  shown_.ReportProgress(percent);
}

}  // namespace brindlewick
