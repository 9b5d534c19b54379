/*
 * Runs a recovery: opens and judges the folder once, then saves each find in order through one
 * Extractor, telling the observer of each outcome and tallying it in the report. Damaged finds may
 * be passed over up front, a stop or a failed write ends the run early, and what was saved before
 * stays.
 */
#include "extraction/RecoveryRun.h"

#include <optional>

#include "extraction/Extraction.h"
#include "extraction/RecoveryFolder.h"
#include "filesystem/SafeFileName.h"

namespace brindlewick {

namespace {

// An original name made safe down to nothing falls back to the found name.
std::string SavedName(const FoundFile& file, SavedNames names, std::size_t nameMax) {
  if (names == SavedNames::Original && file.original) {
    std::string safe = SafeFileName(file.original->Name(), nameMax);
    if (!safe.empty()) return safe;
  }
  return file.name;
}

}  // namespace

RecoveryReport RunRecovery(VolumeSource& volumes, const std::string& driveLetter,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer,
                           SavedNames names, DamagedFinds damaged) {
  RecoveryReport report;
  RecoveryFolder opened = OpenRecoveryFolder(volumes, driveLetter, folder, false);
  if (!opened.folder) {
    report.folderCheck = std::move(opened.check);
    report.refusal = std::move(opened.refusal);
    report.error = std::move(opened.error);
    return report;
  }
  OutputFolder& out = *opened.folder;
  const std::size_t nameMax = out.NameMax();
  Extractor extractor(volumes, driveLetter);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Checked before each file, so a stop raised mid-file is met by the extractor instead.
    if (stop) {
      report.stopped = true;
      break;
    }
    const FoundFile& file = files[i];
    // Left-out finds get FileNotSaved but never FileStarted.
    if (damaged == DamagedFinds::LeftOut && file.MayBeDamaged()) {
      ++report.leftOut;
      if (observer) observer->FileNotSaved(i, kLeftOutDamaged);
      continue;
    }
    if (observer) observer->FileStarted(i, files.size(), file);
    // A time is passed only with SavedNames::Original and a find that carries its file system's
    // file.
    const std::optional<std::int64_t> modified =
        names == SavedNames::Original && file.original ? file.original->modified : std::nullopt;
    const std::string name = SavedName(file, names, nameMax);
    const ExtractOutcome outcome = extractor.SaveInto(file, out, name, file.name, &stop, modified);
    if (!outcome.nameRefused.empty()) {
      ++report.namesRefused;
      if (observer) observer->NameRefused(file, outcome.nameRefused);
    }
    switch (outcome.result) {
      case ExtractResult::Done:
        if (observer)
          observer->FileSaved(i, outcome.written.filename().string(), outcome.alreadyThere);
        // A file already there adds nothing to saved, bytes or unreadable sectors.
        if (outcome.alreadyThere) {
          ++report.alreadyThere;
          break;
        }
        ++report.saved;
        if (outcome.timeNotSet) ++report.timesNotSet;
        report.bytes += outcome.bytesWritten;
        report.unreadableSectors += outcome.unreadableSectors;
        break;
      // An unreadable volume counts the file and goes on to the next.
      case ExtractResult::NotOpened:
        ++report.notOpened;
        if (observer) observer->FileNotSaved(i, outcome.error);
        break;
      // Returns at once, without FileNotSaved, as RecoveryObserver promises.
      case ExtractResult::Stopped:
        report.stopped = true;
        return report;
      case ExtractResult::NotCreated:
      case ExtractResult::WriteFailed:
        if (observer) observer->FileNotSaved(i, outcome.error);
        // Without an observer, any failed write ends the run.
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
