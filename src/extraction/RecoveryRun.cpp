/*
 * Saves a list of found files into a chosen folder. It opens the folder, refuses it when it lies
 * or may lie on the volume being read, then extracts each file in turn through one Extractor. A
 * file is saved under its original name when the caller asks for it and a usable one can be made;
 * when the file system refuses that name, it falls back to the found name. Outcomes add up in the
 * RecoveryReport, and the stop flag and the observer's answers can end the run early or skip a
 * file that failed.
 */
#include "extraction/RecoveryRun.h"

#include <cerrno>
#include <optional>

#include "extraction/Extraction.h"
#include "filesystem/SafeFileName.h"
#include "platform/OutputFolder.h"
#include "volume/SectorReader.h"

namespace brindlewick {

namespace {

namespace fs = std::filesystem;

// The original entry's name is used only when original names are asked for and the file has one.
// When SafeFileName returns an empty string (an empty, "." or ".." name, or a nameMax too small to
// fit a name), file.name is used instead.
std::string SavedName(const FoundFile& file, SavedNames names, std::size_t nameMax) {
  if (names == SavedNames::Original && file.original) {
    std::string safe = SafeFileName(file.original->Name(), nameMax);
    if (!safe.empty()) return safe;
  }
  return file.name;
}

// The errors of a name its file system does not take, as opposed to a folder
// that takes no file at all (full, read-only, gone).
bool IsRefusedName(int error) {
  // Only these errno values make RunRecovery try again under the found name; any other creation
  // error goes to the skip-or-stop path.
  return error == EINVAL || error == ENAMETOOLONG || error == EILSEQ;
}

// Whether files written into the opened folder could change the volume of the
// drive read; the report's error and folderCheck say why when they could.
bool RefuseFolder(VolumeSource& volumes, char letter, const OutputFolder& folder,
                  RecoveryReport& report) {
  std::string error;
  const auto source = volumes.Identify(letter, &error);
  // When the volume cannot be identified, the check is marked unknown with Identify's error as its
  // reason, so an unidentified drive refuses the folder as well.
  const VolumeCheck check =
      source ? DirectoryRestsOn(folder.Descriptor(), *source) : VolumeCheck{false, true, error};
  // The folder is used only when the check is both known and off the volume.
  if (!check.onVolume && !check.unknown) return false;
  const std::string volume = source ? source->path : std::string("drive ") + letter + ":";
  report.folderCheck = check;
  report.error = folder.Path().string() + (check.onVolume ? " lies on " : " may lie on ") + volume +
                 ", the volume being read" + (check.onVolume ? "" : ": " + check.reason) +
                 "; choose a folder on another disk";
  return true;
}

}  // namespace

RecoveryReport RunRecovery(VolumeSource& volumes, const ScanRequest& request,
                           const std::vector<FoundFile>& files, const std::filesystem::path& folder,
                           const std::atomic<bool>& stop, RecoveryObserver* observer,
                           SavedNames names) {
  RecoveryReport report;
  // Open writes its reason into report.error on failure, so the report returned here carries that
  // reason and all counts at zero.
  std::optional<OutputFolder> out = OutputFolder::Open(folder, &report.error);
  if (!out) return report;
  // This runs before any file is extracted, so a refused folder gets no file from this run.
  if (RefuseFolder(volumes, DriveLetterOf(request.driveLetter), *out, report)) return report;
  // This is read once from the opened folder and passed to SafeFileName for each name.
  const std::size_t nameMax = out->NameMax();
  Extractor extractor(volumes, request.driveLetter);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Checked before each file, so a stop between files returns the counts so far with stopped
    // set.
    if (stop) {
      report.stopped = true;
      break;
    }
    const FoundFile& file = files[i];
    if (observer) observer->FileStarted(i, files.size(), file);
    const std::int64_t maxSizeKb = MaxSizeForType(request, file.type);
    // The original's modified time is passed only when original names are used; otherwise it stays
    // empty.
    const std::optional<std::int64_t> modified =
        names == SavedNames::Original && file.original ? file.original->modified : std::nullopt;
    const std::string name = SavedName(file, names, nameMax);
    ExtractOutcome outcome = extractor.ExtractInto(file, maxSizeKb, *out, name, &stop, modified);
    // The retry happens only when the first name differed from file.name and creation failed with
    // a name error. For example, ENAMETOOLONG on an original name adds one to namesRefused and
    // saves again as file.name, and the retry's outcome replaces the first.
    if (outcome.result == ExtractResult::NotCreated && name != file.name &&
        IsRefusedName(outcome.errorNumber)) {
      ++report.namesRefused;
      if (observer) observer->NameRefused(file, outcome.error);
      outcome = extractor.ExtractInto(file, maxSizeKb, *out, file.name, &stop, modified);
    }
    switch (outcome.result) {
      case ExtractResult::Done:
        ++report.saved;
        if (outcome.timeNotSet) ++report.timesNotSet;
        report.bytes += outcome.bytesWritten;
        report.unreadableSectors += outcome.unreadableSectors;
        break;
      case ExtractResult::NotOpened:
        ++report.notOpened;
        break;
      // A stop during extraction returns at once, so no later file is counted.
      case ExtractResult::Stopped:
        report.stopped = true;
        return report;
      case ExtractResult::NotCreated:
      case ExtractResult::WriteFailed:
        // The observer decides. Skipping counts the file and moves on, while no observer or a
        // refusal ends the run with this outcome's error.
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
