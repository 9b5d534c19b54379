#include "extraction/RecoveryRun.h"

#include "extraction/Extraction.h"

namespace brindlewick {

RecoveryReport RunRecovery(VolumeSource& volumes, const ScanRequest& request,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer) {
  RecoveryReport report;
  Extractor extractor(volumes, request.driveLetter);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop) {
      report.stopped = true;
      break;
    }
    const FoundFile& file = files[i];
    if (observer) observer->FileStarted(i, files.size(), file);
    const std::int64_t maxSizeKb = MaxSizeForType(request, file.type);
    const ExtractOutcome outcome =
        extractor.Extract(file, maxSizeKb, folder / file.name, ExistingFile::Keep, &stop);
    switch (outcome.result) {
      case ExtractResult::Done:
        ++report.saved;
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
