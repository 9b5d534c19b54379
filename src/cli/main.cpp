// brindlewick-carve: finds lost files on a disk image or device from the
// command line, and optionally copies them out.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CarveOptions.h"
#include "FindOutput.h"
#include "ImageCopy.h"
#include "ListingOutput.h"
#include "MergeParts.h"
#include "SavedListing.h"
#include "TerminalProgress.h"
#include "carving/FileTypes.h"
#include "carving/NameAndSize.h"
#include "carving/ScanEngine.h"
#include "extraction/FindSpooler.h"
#include "extraction/RecoveryFolder.h"
#include "extraction/RecoveryRun.h"
#include "filesystem/DiskText.h"
#include "platform/DriveTable.h"
#include "platform/LocalTimeZone.h"
#include "platform/OutputFile.h"
#include "platform/SectorSpool.h"
#include "platform/SpooledVolume.h"
#include "platform/SystemError.h"
#include "platform/images/ImageFormat.h"

namespace fs = std::filesystem;
using namespace brindlewick;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The signals that stop a run: Ctrl-C, kill, a closed terminal, Ctrl-\.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set from the signal handler; lock-free atomics, so this is safe there. The
// scan and the recovery poll them and end, removing the file being written.
std::atomic<int> stopSignal{0};
std::atomic<bool> interrupted{false};
std::atomic<bool>* scanStop = nullptr;

void OnStopSignal(int signalNumber) {
  stopSignal = signalNumber;
  interrupted = true;
  if (scanStop) *scanStop = true;
}

// As a shell reports a process the signal ended: 128 + its number, 130 for Ctrl-C.
int StoppedExitCode() {
  const int signalNumber = stopSignal;
  return 128 + (signalNumber != 0 ? signalNumber : SIGINT);
}

std::string StopSignalName() {
  switch (stopSignal.load()) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "SIGINT";
  }
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "brindlewick-carve: %s\n", message.c_str());
  return code;
}

bool IsDriveLetter(const std::string& text) {
  return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

std::string OpenHint(int errorNumber) {
  if (errorNumber == EACCES || errorNumber == EPERM) {
    return "\n  reading a raw device needs root or membership of the disk group:"
           " run it with sudo, or add yourself with 'sudo adduser $USER disk' and log in again";
  }
  return "";
}

ScanRequest BuildRequest(const CarveOptions& options, char letter) {
  ScanRequest request;
  request.driveLetter = std::string(1, letter);
  request.deepCheck = options.deep;
  request.readFileSystem = true;
  request.sectors = options.sectors;
  request.rangeMarginSectors = options.marginSectors;
  for (const std::string& type : options.types) {
    request.entries.push_back({type, options.prefix + type, ParseSizeText(options.sizeText)});
  }
  return request;
}

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

// "File system: fat32, 812 files listed in 0.05 s; 40 finds start one of them",
// with "; old entries found: 223" before the finds where the sectors held some
void PrintFileSystem(const FileSystemReport& report, const FoundFileRegister& found) {
  if (report.names.empty() && report.oldEntries == 0) {
    std::fprintf(stderr, "File system: none recognised, finds keep their own names only\n");
    return;
  }
  std::size_t named = 0;
  for (const FoundFile& file : found.Files()) named += file.original.has_value();
  std::string read = "none recognised";
  if (!report.names.empty()) {
    char text[160];
    std::snprintf(text, sizeof text, "%s, %llu files listed in %.3f s", report.names.c_str(),
                  static_cast<unsigned long long>(report.files), report.seconds);
    read = text;
    if (report.cutShort) read += " (then stopped: " + report.cutReason + ")";
  }
  const std::string old =
      report.oldEntries ? "; old entries found: " + std::to_string(report.oldEntries) : "";
  std::fprintf(stderr, "File system: %s%s; %zu finds start one of them\n", read.c_str(),
               old.c_str(), named);
}

void PrintSummary(const ScanSummary& summary, const FoundFileRegister& found, double seconds,
                  const std::optional<SectorRange>& range) {
  const double bytes = static_cast<double>(summary.sectorsTested) * kSectorSize;
  std::fprintf(stderr, "Scanned %llu of %llu sectors (%s) in %.3f s, %.1f MB/s\n",
               static_cast<unsigned long long>(summary.sectorsTested),
               static_cast<unsigned long long>(summary.totalSectors), Megabytes(bytes).c_str(),
               seconds, seconds > 0 ? bytes / seconds / 1e6 : 0.0);
  if (range) {
    std::fprintf(stderr, "Listed the finds that start in sectors %llu-%llu",
                 static_cast<unsigned long long>(range->first),
                 static_cast<unsigned long long>(std::min(range->last, summary.totalSectors - 1)));
    if (summary.readFirst < range->first || summary.readEnd > range->last + 1) {
      std::fprintf(stderr, "; the deep check read sectors %llu-%llu for the finds around them",
                   static_cast<unsigned long long>(summary.readFirst),
                   static_cast<unsigned long long>(summary.readEnd - 1));
    }
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "Unreadable sectors skipped: %llu\n",
               static_cast<unsigned long long>(summary.unreadableSectors));
  PrintFileSystem(summary.fileSystem, found);
  std::map<std::string, int> perType;
  for (const FoundFile& file : found.Files()) ++perType[file.type];
  std::string counts;
  for (const FileType& type : FileTypes()) {
    const auto at = perType.find(std::string(type.extension));
    if (at == perType.end()) continue;
    counts += (counts.empty() ? ": " : ", ") + std::to_string(at->second) + " " + at->first;
  }
  std::fprintf(stderr, "Found %llu files%s\n", static_cast<unsigned long long>(found.FoundCount()),
               counts.c_str());
  std::size_t damaged = 0;
  for (const FoundFile& file : found.Files()) damaged += file.MayBeDamaged();
  if (damaged > 0) {
    std::fprintf(stderr, "%zu %s may be damaged\n", damaged, damaged == 1 ? "file" : "files");
  }
  // Only a standard scan counts the starts that the deep check alone takes.
  if (const std::uint64_t left = summary.deepOnly.Total(); left > 0) {
    std::fprintf(stderr, "%s %s found only with the deep check (leave out --standard)\n",
                 DescribeDeepOnly(summary.deepOnly).c_str(), left == 1 ? "is" : "are");
  }
}

// Shows which file is being copied, and each find that keeps its found name;
// given a listing, writes each find's line once it is saved.
class RecoveryProgress final : public RecoveryObserver {
 public:
  RecoveryProgress(TerminalProgress& progress, SavedListing* listing)
      : progress_(progress), listing_(listing) {}
  void FileStarted(std::size_t index, std::size_t total, const FoundFile& file) override {
    progress_.Show("Recovering " + std::to_string(index + 1) + " of " + std::to_string(total) +
                   ": " + file.name);
  }
  void NameRefused(const FoundFile& file, const std::string& error) override {
    progress_.Clear();
    std::fprintf(stderr, "brindlewick-carve: %s; saving it under its found name %s\n",
                 error.c_str(), file.name.c_str());
  }
  void FileSaved(std::size_t index, const std::string& savedName, bool alreadyThere) override {
    if (!listing_) return;
    progress_.Clear();
    listing_->Saved(index, savedName, alreadyThere);
  }
  void FileNotSaved(std::size_t index, const std::string& error) override {
    if (!listing_) return;
    progress_.Clear();
    listing_->NotSaved(index, error);
  }

 private:
  TerminalProgress& progress_;
  SavedListing* listing_;
};

// Copies every find into folder, writing the finds' lines into listing as
// they are saved when given. Returns the exit code.
int Recover(VolumeSource& drives, const std::string& driveLetter, const FoundFileRegister& found,
            const fs::path& folder, TerminalProgress& progress, SavedNames names,
            DamagedFinds damaged, SavedListing* listing) {
  RecoveryProgress shown(progress, listing);
  const RecoveryReport report =
      RunRecovery(drives, driveLetter, found.Files(), folder, interrupted, &shown, names, damaged);
  progress.Clear();
  if (listing) listing->Finish();
  // What folder names may have changed during the scan: it is judged again as opened.
  if (!report.refusal.empty()) {
    return Fail(kExitUsage, "--recover: " + report.refusal + "\n  nothing was recovered");
  }
  const std::size_t total = found.Files().size();
  const std::string alreadyThere =
      report.alreadyThere > 0
          ? "; " + std::to_string(report.alreadyThere) + " already in the folder"
          : "";
  if (report.stopped) {
    std::fprintf(stderr,
                 "Stopped by %s: recovered %zu of %zu files into %s%s; the file being written was "
                 "removed\n",
                 StopSignalName().c_str(), report.saved, total, folder.c_str(),
                 alreadyThere.c_str());
    return StoppedExitCode();
  }
  if (!report.error.empty()) {
    // The error names the file, whose name may come from the disk.
    return Fail(kExitFailure, ShownText(report.error) + "\n  recovered " +
                                  std::to_string(report.saved) + " of " + std::to_string(total) +
                                  " files into " + folder.string() + " before this");
  }
  std::fprintf(stderr, "Recovered %zu files (%s) into %s%s", report.saved,
               Megabytes(static_cast<double>(report.bytes)).c_str(), folder.c_str(),
               alreadyThere.c_str());
  if (report.notOpened > 0) {
    std::fprintf(stderr, "; %zu could not be read from the source", report.notOpened);
  }
  if (report.unreadableSectors > 0) {
    std::fprintf(stderr, "; %llu unreadable sectors were written as zeros",
                 static_cast<unsigned long long>(report.unreadableSectors));
  }
  if (report.leftOut > 0) {
    std::fprintf(stderr, "; %zu that may be damaged %s left out", report.leftOut,
                 report.leftOut == 1 ? "was" : "were");
  }
  if (report.timesNotSet > 0) {
    std::fprintf(stderr, "; the modification time of %zu could not be set", report.timesNotSet);
  }
  if (report.namesRefused > 0) {
    std::fprintf(stderr, "; %zu kept their found names, as the folder refused their own",
                 report.namesRefused);
  }
  std::fprintf(stderr, "\n");
  return report.notOpened > 0 ? kExitFailure : 0;
}

// The nearest folder on the way to path that exists: path itself when it does.
fs::path NearestExisting(const fs::path& path) {
  std::error_code error;
  fs::path at = fs::absolute(path, error);
  while (!fs::exists(at, error) && at.has_relative_path()) at = at.parent_path();
  return at;
}

// Makes the --recover folder ready before the scan, so that no scan of hours
// ends in a recovery that cannot be written. Refuses a prefix that makes names
// longer than the folder's file system takes, a folder that lies on the
// drive scanned, and a folder that cannot be written. Returns the exit code
// of a refusal, or 0.
int PrepareDestination(const CarveOptions& options, const fs::path& folder, DriveTable& drives,
                       char letter) {
  const std::optional<std::uint64_t> volumeBytes = drives.TotalBytes(letter);
  // A volume whose size cannot be told is refused by the scan itself.
  if (volumeBytes) {
    const fs::path existing = NearestExisting(folder);
    const long nameMax = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    const std::size_t longest = LongestRecoveredName(options, *volumeBytes / kSectorSize);
    if (nameMax > 0 && longest > static_cast<std::size_t>(nameMax)) {
      const std::size_t rest = longest - options.prefix.size();
      const auto limit = static_cast<std::size_t>(nameMax);
      return Fail(
          kExitUsage,
          "--prefix: with a prefix of " + std::to_string(options.prefix.size()) +
              " bytes a recovered file's name can be " + std::to_string(longest) +
              " bytes long, and " + folder.string() + " takes names of at most " +
              std::to_string(limit) + " bytes; " +
              (rest < limit ? "use a prefix of at most " + std::to_string(limit - rest) + " bytes"
                            : "choose a folder on another file system"));
    }
  }

  // Each folder made is made in a folder judged first, so that not even an
  // empty folder lands on the volume when what folder names changes now.
  RecoveryFolder destination = OpenRecoveryFolder(drives, std::string(1, letter), folder, true);
  if (!destination.refusal.empty()) return Fail(kExitUsage, "--recover: " + destination.refusal);
  if (!destination.folder) return Fail(kExitFailure, destination.error);
  // Rights alone do not tell (root passes every access check, a read-only
  // mount passes them too): create a file, which goes again with the probe.
  const OutputFile probe =
      OutputFile::Create(*destination.folder, ".brindlewick-write-test", ExistingFile::Keep);
  if (!probe.IsOpen()) {
    return Fail(kExitFailure,
                DescribeSystemError("cannot write into", folder.string(), probe.ErrorNumber()) +
                    "; choose a folder you can write to");
  }
  return 0;
}

// Copies the drive into the --image-to file. Returns the exit code.
int CopyToImage(const CarveOptions& options, DriveTable& drives, char letter,
                const std::string& path) {
  TerminalProgress terminal(stderr, ::isatty(STDERR_FILENO) != 0);
  ImagingLine line(terminal);
  const fs::path image = *options.imageTo;
  const auto started = std::chrono::steady_clock::now();
  const ImagingReport report = CopyDriveToImage(
      {drives, letter, image, options.mapFile.value_or(""), interrupted, &line, {}});
  terminal.Clear();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string summary =
      ImagingSummary(report, path, image.string(), seconds, StopSignalName());
  switch (report.end) {
    case ImagingEnd::Completed:
      std::fprintf(stderr, "%s\n", summary.c_str());
      return 0;
    case ImagingEnd::Stopped:
      std::fprintf(stderr, "%s\n", summary.c_str());
      return StoppedExitCode();
    case ImagingEnd::Refused:
      return Fail(kExitUsage, summary);
    case ImagingEnd::Lost:
    case ImagingEnd::Failed:
      break;
  }
  return Fail(kExitFailure, summary);
}

// Prints the listings of runs over ranges as one scan's, gathering their files.
int Merge(const CarveOptions& options) {
  const MergedListing merged = MergeParts(options.mergeParts, options.recoverDir);
  if (!merged.error.empty()) return Fail(kExitFailure, "--merge: " + ShownText(merged.error));
  ListingOutput listing(stdout, stderr, false);
  for (const std::string& line : merged.lines) listing.WriteLine(line);
  listing.Finish();
  std::fprintf(stderr, "Merged %zu listings: %zu finds", options.mergeParts.size(),
               merged.lines.size());
  if (options.recoverDir)
    std::fprintf(stderr, "; %zu files moved into %s", merged.moved, options.recoverDir->c_str());
  std::fprintf(stderr, "\n");
  return listing.Lost() ? kExitFailure : 0;
}

int Run(const CarveOptions& options) {
  if (!options.mergeParts.empty()) return Merge(options);
  // Resolve SOURCE to a drive of a drive table.
  char letter = 'A';
  std::string path = options.source;
  DriveTable drives = DriveTable::ForPath(letter, path);
  if (IsDriveLetter(options.source)) {
    drives = DriveTable::FromSystem();
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(options.source[0])));
    const Drive* drive = drives.Find(letter);
    if (!drive) return Fail(kExitFailure, std::string("no drive ") + letter + ": on this machine");
    path = drive->path;
  }

  // Say why SOURCE cannot be read before anything else happens. The volume
  // stays open to the end of the run: Linux drops a block device's cached
  // pages when its last user closes it, and the recovery after the scan would
  // then read the whole card from the device a second time.
  OpenResult held = drives.Open(letter);
  if (!held.volume) return Fail(kExitFailure, held.error + OpenHint(held.errorNumber));

  if (options.imageTo) return CopyToImage(options, drives, letter, path);

  if (options.sectors) {
    const std::uint64_t total = drives.TotalBytes(letter).value_or(0) / kSectorSize;
    if (total > 0 && options.sectors->first >= total) {
      return Fail(kExitUsage, "--sectors: " + path + " has " + std::to_string(total) +
                                  " sectors, 0 to " + std::to_string(total - 1) +
                                  "; the range starts past them");
    }
  }

  if (options.recoverDir) {
    // Refused before anything else is said of it, and without making a folder.
    const fs::path folder = *options.recoverDir;
    const std::string refusal =
        OpenRecoveryFolder(drives, std::string(1, letter), folder, false).refusal;
    if (!refusal.empty()) return Fail(kExitUsage, "--recover: " + refusal);
    if (const int refused = PrepareDestination(options, folder, drives, letter)) return refused;
  }

  const ScanRequest request = BuildRequest(options, letter);
  FoundFileRegister found;
  ScanFlags flags;
  TerminalProgress progress(stderr, ::isatty(STDERR_FILENO) != 0);
  scanStop = &flags.stop;
  if (interrupted) flags.stop = true;  // a signal that came before the scan began
  const auto started = std::chrono::steady_clock::now();
  // With a recovery, each find's sectors are kept as the scan reads them, and
  // the recovery reads them from there.
  std::unique_ptr<SectorSpool> spool;
  if (options.recoverDir) spool = OpenFindSpool(drives, letter, *options.recoverDir);
  const std::optional<std::uint64_t> volumeBytes = drives.TotalBytes(letter);
  std::optional<FindSpooler> spooler;
  if (spool && volumeBytes) spooler.emplace(progress, found, *spool, *held.volume, *volumeBytes);
  ScanObserver& observer = spooler ? static_cast<ScanObserver&>(*spooler) : progress;
  const ScanSummary summary = ScanVolume({request, drives, found, observer, flags});
  progress.ReportScanEnded(summary);
  scanStop = nullptr;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (summary.end == ScanEnd::NotOpened) {
    return Fail(kExitFailure, summary.error);
  }
  if (summary.end == ScanEnd::NoSize) {
    return Fail(kExitFailure, "cannot tell the size of " + path + ", or it holds no whole sector");
  }
  if (const std::string error = NothingReadError(path, summary, !IsImageFile(path));
      !error.empty()) {
    return Fail(kExitFailure, error);
  }

  ListingOutput listing(stdout, stderr, options.recoverDir.has_value());
  // A --json line of a recovery waits for its find's file, to say which it is.
  const bool linesWhenSaved =
      options.json && options.recoverDir && summary.end == ScanEnd::Completed;
  if (!linesWhenSaved) {
    for (const FoundFile& file : found.Files()) {
      listing.WriteLine(options.json ? JsonFindLine(file) : PlainFindLine(file));
    }
    listing.Finish();
  }
  PrintSummary(summary, found, seconds, options.sectors);
  if (summary.end == ScanEnd::Stopped) {
    std::fprintf(stderr, "Stopped by %s before the end of %s\n", StopSignalName().c_str(),
                 path.c_str());
    return StoppedExitCode();
  }
  // The finds before it are printed above; nothing is left to copy them from.
  if (summary.end == ScanEnd::Lost) return Fail(kExitFailure, path + " " + summary.error);

  // The listing was all there was to give.
  if (!options.recoverDir) return listing.Lost() ? kExitFailure : 0;
  SavedListing saved(listing, found.Files());
  SpooledVolumes spooled(drives, letter, spool.get());
  return Recover(spooled, request.driveLetter, found, *options.recoverDir, progress,
                 options.originalNames ? SavedNames::Original : SavedNames::Found,
                 options.skipDamaged ? DamagedFinds::LeftOut : DamagedFinds::Saved,
                 linesWhenSaved ? &saved : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  PinLocalTimeZone();
  const ParsedCarveOptions parsed =
      ParseCarveOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.options.help) {
    std::fputs(kCarveUsage, stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "brindlewick-carve: %s\n%s", parsed.error.c_str(), kCarveUsage);
    return kExitUsage;
  }

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
  // A reader that closes the listing's pipe ends the listing, not the run:
  // ListingOutput sees EPIPE.
  signal(SIGPIPE, SIG_IGN);
  return Run(parsed.options);
}
