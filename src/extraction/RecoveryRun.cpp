#include "extraction/RecoveryRun.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "extraction/Extraction.h"
#include "filesystem/SafeFileName.h"

namespace brindlewick {

namespace {

namespace fs = std::filesystem;

// The longest name the folder's file system takes.
std::size_t NameMax(const fs::path& folder) {
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

fs::path SavedPath(const fs::path& folder, const FoundFile& file, SavedNames names,
                   std::size_t nameMax) {
  if (names == SavedNames::Original && file.original) {
    const std::string safe = SafeFileName(file.original->Name(), nameMax);
    if (!safe.empty()) return folder / safe;
  }
  return folder / file.name;
}

bool SetModified(const fs::path& path, std::int64_t seconds) {
  std::error_code error;
  const auto time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(time), error);
  return !error;
}

}  // namespace

RecoveryReport RunRecovery(VolumeSource& volumes, const ScanRequest& request,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer,
                           SavedNames names) {
  RecoveryReport report;
  const std::size_t nameMax = NameMax(folder);
  Extractor extractor(volumes, request.driveLetter);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop) {
      report.stopped = true;
      break;
    }
    const FoundFile& file = files[i];
    if (observer) observer->FileStarted(i, files.size(), file);
    const std::int64_t maxSizeKb = MaxSizeForType(request, file.type);
    const ExtractOutcome outcome = extractor.Extract(
        file, maxSizeKb, SavedPath(folder, file, names, nameMax), ExistingFile::Keep, &stop);
    switch (outcome.result) {
      case ExtractResult::Done:
        ++report.saved;
        if (names == SavedNames::Original && file.original && file.original->modified &&
            !SetModified(outcome.written, *file.original->modified))
          ++report.timesNotSet;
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
