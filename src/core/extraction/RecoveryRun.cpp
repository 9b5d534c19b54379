#include "extraction/RecoveryRun.h"

#include <optional>

#include "extraction/Extraction.h"
#include "filesystem/SafeFileName.h"
#include "platform/DestinationFolder.h"
#include "platform/OutputFolder.h"
#include "volume/SectorReader.h"

namespace brindlewick {

namespace {

namespace fs = std::filesystem;

std::string SavedName(const FoundFile& file, SavedNames names, std::size_t nameMax) {
  if (names == SavedNames::Original && file.original) {
    std::string safe = SafeFileName(file.original->Name(), nameMax);
    if (!safe.empty()) return safe;
  }
  return file.name;
}

// The folder opened and judged against the volume of the drive read; empty,
// with the report's error (and folderCheck) saying why, when it is refused or
// cannot be opened.
std::optional<OutputFolder> OpenFolder(VolumeSource& volumes, char letter, const fs::path& folder,
                                       RecoveryReport& report) {
  std::string error;
  const auto source = volumes.Identify(letter, &error);
  DestinationFolder destination = source ? OpenDestination(folder, *source, false)
                                         : DestinationFolder{{}, {false, true, error}, ""};
  const VolumeCheck& check = destination.check;
  if (check.onVolume || check.unknown) {
    const std::string volume = source ? source->path : std::string("drive ") + letter + ":";
    report.folderCheck = check;
    report.error = folder.string() + (check.onVolume ? " lies on " : " may lie on ") + volume +
                   ", the volume being read" + (check.onVolume ? "" : ": " + check.reason) +
                   "; choose a folder on another disk";
  } else if (!destination.folder) {
    report.error = destination.error;
  }
  return std::move(destination.folder);
}

}  // namespace

RecoveryReport RunRecovery(VolumeSource& volumes, const ScanRequest& request,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer,
                           SavedNames names) {
  RecoveryReport report;
  std::optional<OutputFolder> out =
      OpenFolder(volumes, DriveLetterOf(request.driveLetter), folder, report);
  if (!out) return report;
  const std::size_t nameMax = out->NameMax();
  Extractor extractor(volumes, request.driveLetter);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop) {
      report.stopped = true;
      break;
    }
    const FoundFile& file = files[i];
    if (observer) observer->FileStarted(i, files.size(), file);
    const std::int64_t maxSizeKb = MaxSizeForType(request, file.type);
    const std::optional<std::int64_t> modified =
        names == SavedNames::Original && file.original ? file.original->modified : std::nullopt;
    const std::string name = SavedName(file, names, nameMax);
    const ExtractOutcome outcome =
        extractor.SaveInto(file, maxSizeKb, *out, name, file.name, &stop, modified);
    if (!outcome.nameRefused.empty()) {
      ++report.namesRefused;
      if (observer) observer->NameRefused(file, outcome.nameRefused);
    }
    switch (outcome.result) {
      case ExtractResult::Done:
        if (outcome.alreadyThere) {
          ++report.alreadyThere;
          break;
        }
        ++report.saved;
        if (outcome.timeNotSet) ++report.timesNotSet;
        report.bytes += outcome.bytesWritten;
        report.unreadableSectors += outcome.unreadableSectors;
        break;
      case ExtractResult::NotOpened:
        ++report.notOpened;
        break;
      case ExtractResult::Stopped:
        report.stopped = true;
        return report;
      case ExtractResult::NotCreated:
      case ExtractResult::WriteFailed:
        if (observer && observer->SkipAfterFailure(file, outcome.error)) {
          ++report.skipped;
          break;
        }
        report.error = outcome.error;
        return report;
    }
  }
  return report;
}

}  // namespace brindlewick
