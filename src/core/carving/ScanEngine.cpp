#include "carving/ScanEngine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "carving/Completeness.h"
#include "carving/FileBytes.h"
#include "carving/FileEnds.h"
#include "carving/FileTypes.h"
#include "carving/FindClaims.h"
#include "carving/FragmentPass.h"
#include "carving/ReadAhead.h"
#include "carving/SectorSet.h"
#include "carving/Signatures.h"
#include "filesystem/FileSystemIndexer.h"
#include "filesystem/LeftoverEntries.h"
#include "filesystem/LeftoverIndex.h"
#include "volume/ClusterGeometry.h"
#include "volume/FileSystemGeometry.h"
#include "volume/SectorReader.h"

namespace brindlewick {

namespace {

static_assert(kScanBlockSectors <= ReadAhead::kBlockSectors);

// After this many unreadable sectors in a row the scan asks whether the source
// still answers at all, and again after as many more: on a card that died in
// its reader each failing read may take seconds. The question costs one read
// of a sector that read fine.
constexpr std::uint64_t kFailuresBeforeCheck = 16;

// The counts of starts only the deep check takes, of the types asked for.
std::vector<DeepOnlyCount> DeepOnlyCounts(const ScanRequest& request) {
  std::vector<DeepOnlyCount> counts;
  for (const FileType& type : FileTypes()) {
    const bool selected =
        std::any_of(request.entries.begin(), request.entries.end(),
                    [&](const ScanEntry& entry) { return entry.type == type.extension; });
    if (selected && type.deepOnly.test) counts.push_back(type.deepOnly);
  }
  return counts;
}

class SectorScanner {
 public:
  explicit SectorScanner(const ScanJob& job)
      : job_(job),
        reader_(job.volumes),
        ahead_(reader_),
        matcher_(SelectedTypes(job.request), job.request.deepCheck),
        deep_(job.request.deepCheck),
        bytes_(reader_, &job.flags.stop),
        readLeftovers_(job.request.readFileSystem),
        firstFind_(job.found.FoundCount()) {
    if (!deep_) deepOnlyCounts_ = DeepOnlyCounts(job.request);
    bytes_.ShareWith(&ahead_);
  }

  ScanSummary Run();

 private:
  bool StopRaised() const { return job_.flags.stop.load(std::memory_order_relaxed); }
  // The sectors the loop reads, and among them those whose finds are recorded.
  void PlaceLoop(std::uint64_t total);
  bool InRange(std::uint64_t sector) const { return sector >= rangeFirst_ && sector < rangeEnd_; }
  // Reports the chunk of the block at index j and tests its sectors. False
  // when stopped or the source went away.
  bool ScanChunk(std::uint64_t first, std::uint32_t count, std::uint32_t j);
  // Counts the sector unreadable. False when the source went away: its
  // device has gone, or after a run of failures a sector that read fine
  // before fails too (a cut or damaged image fails from a point to its end,
  // yet still reads what it read before).
  bool CountUnreadable(std::uint64_t number);
  void TestSector(SectorView sector, std::uint64_t number);
  // Ends the scan at sector number: the volume's device has gone. Returns false.
  bool Lose(std::uint64_t number);
  // The deep check: a start inside a find's checked structure is not tested;
  // a weak start inside the declared reach of a find that may hold such data
  // is not taken; a find's end is walked unless a walk of its type already
  // went past it.
  void TestSectorDeep(SectorView sector, std::uint64_t number);
  void CountDeepOnly(SectorView sector);
  // A find of a type whose walk passes over its content, walked whole to its
  // end: the structure check reads the content while its bytes are at hand.
  // Where it breaks, the find is broken there, for the piecing pass.
  FileEnd CheckContent(const std::string& type, std::uint64_t number, const FileEnd& end);
  // Whether an entry of the file system, or an old one the sectors read so
  // far hold, names a file that starts at sector number and is exactly bytes
  // long: a walk that ends there read the file in one piece.
  bool SizeConfirms(std::uint64_t number, std::uint64_t bytes);
  // Lists the files of the volume's file system, through a volume of its own.
  void ReadFileSystem(char letter);
  // end: the walk of a find of the deep check, by which it is judged whole or not.
  void RecordHit(const std::string& type, std::uint64_t sector, std::uint64_t length,
                 const FileEnd* end = nullptr);
  // Gives the finds no file system lists the old entries whose data they start.
  void NameFromLeftovers();
  // The deep check's pass after the sector loop: finds whose structure broke
  // where a fragment may start are pieced together. False when stopped.
  bool PieceFragments(std::uint64_t total);
  // Where the volume's clusters lie: as its file systems tell, else as the
  // finds' starts show.
  ClusterGeometry Geometry(std::uint64_t total);
  // The cluster areas the partition table and boot sectors tell, read once.
  const ClusterGeometry& ToldGeometry();
  PaceClock::time_point Now() const { return job_.clock ? job_.clock() : PaceClock::now(); }
  // Where the loop is at chunk i, how fast it goes and how long it has to go.
  ScanPaceReport Pace(std::uint64_t i);

  const ScanJob& job_;
  SectorReader reader_;
  // The loop's blocks, and the sectors past them the walks read first.
  ReadAhead ahead_;
  SignatureMatcher matcher_;
  bool deep_;
  FileBytes bytes_;  // the bytes of the find at hand, for the deep check
  FindClaims claims_;
  FileIndex index_;  // the files of the volume's file system, when read
  // The directory entries and file records the sectors hold, with the file
  // system read: after a quick format the only names left.
  bool readLeftovers_;
  LeftoverEntries leftovers_;
  // The old entries seen so far, placed: redone when half as many again have
  // come, so that placing them costs about three times placing them all once.
  FileIndex leftoversSoFar_;
  std::size_t leftoversPlaced_ = 0;
  std::uint64_t firstFind_;                 // the register's finds from this one on are this scan's
  std::vector<WalkedFind> walked_;          // the walked finds the piecing pass may look at
  std::vector<std::uint64_t> besideRange_;  // the starts of finds read around the range
  SectorSet taken_;                         // the sectors the walked finds' structures hold
  std::optional<ClusterGeometry> toldGeometry_;
  std::uint64_t volumeBytes_ = 0;
  std::uint64_t walkBudget_ = 0;                 // bytes all walks together may read
  std::uint64_t loopFirst_ = 0, loopEnd_ = 0;    // the sectors the loop reads
  std::uint64_t rangeFirst_ = 0, rangeEnd_ = 0;  // and those whose finds it records
  std::vector<DeepOnlyCount> deepOnlyCounts_;    // without the deep check, of the types asked for
  ScanSummary summary_;
  std::optional<ScanPace> pace_;
  std::string totalText_;
  std::span<std::uint8_t> block_;          // the block at hand, in ahead_
  std::uint32_t blockRead_ = 0;            // the sectors of the block from its start that were read
  std::optional<std::uint64_t> lastRead_;  // the last sector that could be read
  std::uint64_t failures_ = 0;             // unreadable sectors since then
  std::vector<SectorRun> unreadable_;      // with the deep check, every unreadable sector met
};

ScanSummary SectorScanner::Run() {
  ScanObserver& observer = job_.observer;
  observer.ReportScanStarted();

  const std::string& letter = job_.request.driveLetter;
  const auto bytes = job_.volumes.TotalBytes(DriveLetterOf(letter));
  if (!bytes || *bytes < kSectorSize) {
    summary_.end = ScanEnd::NoSize;
    summary_.error = std::string("cannot tell the size of drive ") + DriveLetterOf(letter) +
                     ": (no medium, or no whole sector)";
    return summary_;
  }
  const std::uint64_t total = *bytes / kSectorSize;
  summary_.totalSectors = total;
  volumeBytes_ = *bytes;
  // Walks read each file about once; hostile structures must not make the
  // deep check read the volume over and over.
  walkBudget_ = 8 * volumeBytes_ + (std::uint64_t{16} << 20);
  if (!reader_.OpenVolume(letter)) {
    summary_.end = ScanEnd::NotOpened;
    summary_.error = reader_.LastOpenError();
    return summary_;
  }
  PlaceLoop(total);
  summary_.readFirst = loopFirst_;
  summary_.readEnd = loopEnd_;
  pace_.emplace((loopEnd_ - loopFirst_) * kSectorSize, Now());
  if (job_.request.readFileSystem) ReadFileSystem(DriveLetterOf(letter));

  totalText_ = std::to_string(total);
  bool stopped = false;
  for (std::uint64_t first = loopFirst_; first < loopEnd_ && !stopped; first += kScanBlockSectors) {
    if (StopRaised()) {
      stopped = true;
      break;
    }
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kScanBlockSectors, loopEnd_ - first));
    block_ = ahead_.Block(first, count, blockRead_);
    for (std::uint32_t j = 0; j < count && !stopped; j += kScanChunkSectors) {
      stopped = !ScanChunk(first, count, j);
    }
  }
  if (summary_.end != ScanEnd::Lost && readLeftovers_) NameFromLeftovers();
  if (!stopped && deep_ && summary_.end != ScanEnd::Lost) stopped = !PieceFragments(total);
  reader_.CloseVolume();
  MarkUnreadableInside(job_.found.EditFiles(), unreadable_);

  if (summary_.end == ScanEnd::Lost) return summary_;
  if (stopped) {
    summary_.end = ScanEnd::Stopped;
  } else {
    observer.ReportProgress(100);
  }
  return summary_;
}

void SectorScanner::PlaceLoop(std::uint64_t total) {
  loopEnd_ = rangeEnd_ = total;
  const auto& range = job_.request.sectors;
  if (!range) return;
  rangeFirst_ = std::min(range->first, total);
  rangeEnd_ = std::min(range->last, total - 1) + 1;
  if (rangeFirst_ >= rangeEnd_) {
    loopFirst_ = loopEnd_ = rangeFirst_ = rangeEnd_ = total;  // nothing of the volume
    return;
  }
  // Without the deep check no find depends on another: the range is enough.
  // Blocks start where they do in a whole scan, so that a bad sector fails
  // the same reads.
  const std::uint64_t margin = deep_ ? job_.request.rangeMarginSectors : 0;
  loopFirst_ =
      (rangeFirst_ - std::min(rangeFirst_, margin)) / kScanBlockSectors * kScanBlockSectors;
  loopEnd_ = rangeEnd_ + std::min(total - rangeEnd_, margin);
}

bool SectorScanner::ScanChunk(std::uint64_t first, std::uint32_t count, std::uint32_t j) {
  if (StopRaised()) return false;
  const std::uint64_t i = first + j;
  ScanObserver& observer = job_.observer;
  observer.ReportProgress(static_cast<int>((i - loopFirst_) * 100 / (loopEnd_ - loopFirst_)));
  if (i % 6 == 0) {
    observer.ReportPace(Pace(i));
    observer.ReportStatus("Searching sector " + std::to_string(i) + " of " + totalText_);
  }

  const std::uint32_t end = std::min(j + kScanChunkSectors, count);
  for (std::uint32_t k = j; k < end; ++k) {
    if (StopRaised()) return false;
    const auto bytes = block_.subspan(std::size_t{k} * kSectorSize, kSectorSize);
    if (k >= blockRead_) {
      // The block's read stopped here: this sector alone, once more past the
      // page cache (a sector known to fail is not read again), then on to
      // the block's end in one read.
      std::uint64_t heldUntil = 0;
      const bool read = ahead_.Reread(first + k, first + count, heldUntil);
      blockRead_ = static_cast<std::uint32_t>(heldUntil - first);
      if (!read) {
        if (!CountUnreadable(first + k)) return false;
        continue;
      }
    }
    lastRead_ = first + k;
    failures_ = 0;
    ++summary_.sectorsTested;
    const SectorView sector(bytes.data(), kSectorSize);
    if (readLeftovers_) leftovers_.TestSector(sector, first + k);
    TestSector(sector, first + k);
  }
  return !StopRaised();
}

ScanPaceReport SectorScanner::Pace(std::uint64_t i) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  pace_->Sample((i - loopFirst_) * kSectorSize, Now());
  ScanPaceReport report;
  report.sector = i - loopFirst_;
  report.totalSectors = loopEnd_ - loopFirst_;
  report.found = job_.found.FoundCount();
  report.elapsed = duration_cast<seconds>(pace_->Elapsed());
  report.bytesPerSecond = pace_->BytesPerSecond();
  if (const auto left = pace_->Remaining()) report.remaining = duration_cast<seconds>(*left);
  return report;
}

bool SectorScanner::CountUnreadable(std::uint64_t number) {
  ++summary_.unreadableSectors;
  ++failures_;
  if (deep_) NoteUnreadable(unreadable_, number);
  if (reader_.VolumeVanished() ||
      (failures_ % kFailuresBeforeCheck == 0 && lastRead_ && !reader_.StillReads(*lastRead_))) {
    // The sectors since the last one read were not unreadable: unread.
    summary_.unreadableSectors -= failures_;
    return Lose(number + 1 - failures_);
  }
  return true;
}

bool SectorScanner::Lose(std::uint64_t number) {
  summary_.end = ScanEnd::Lost;
  summary_.error = "went away at sector " + std::to_string(number) + " of " + totalText_ +
                   " (removed or disconnected); what was found before it is listed";
  return false;
}

void SectorScanner::TestSector(SectorView sector, std::uint64_t number) {
  if (deep_) return TestSectorDeep(sector, number);
  if (!InRange(number)) return;
  const int match = matcher_.Match(sector);
  if (match >= 0) {
    RecordHit(matcher_.Type(match), number, 0);
  } else if (!deepOnlyCounts_.empty()) {
    CountDeepOnly(sector);
  }
}

void SectorScanner::TestSectorDeep(SectorView sector, std::uint64_t number) {
  if (claims_.Covered(number)) return;
  const std::uint64_t offset = number * kSectorSize;
  bytes_.Restart(number, std::min(volumeBytes_ - offset, kLargestFind));
  const int match = matcher_.Match(sector, &bytes_);
  if (match < 0) return;
  const std::string& type = matcher_.Type(match);
  if (IsWeakStart(type, sector) && claims_.HoldsWeakStart(type, number)) return;
  FileEnd end;
  const bool walk = !claims_.Walked(type, number) && bytes_.BytesLoaded() < walkBudget_;
  if (walk) {
    end = FindFileEnd(type, bytes_, walkBudget_ - bytes_.BytesLoaded());
    if (end.Validated() && !end.cutAt && !end.unreadableAt) end = CheckContent(type, number, end);
    claims_.Add(type, number, end);
  }
  const bool recorded = InRange(number);
  if (recorded) {
    RecordHit(type, number, end.end.value_or(0), &end);
  } else {
    besideRange_.push_back(number);
  }
  if (!walk) return;
  taken_.Add(number, end.checked / kSectorSize + (end.checked % kSectorSize != 0));
  if (!recorded) return;
  // Kept for the piecing pass: finds it may look at, as few as can be told
  // without a cluster grid (with none, every sector may start a fragment).
  const FoundFile& file = job_.found.Files().back();
  const FileType* row = FindFileType(type);
  const bool indexRuns = file.original && file.runs.size() > 1;
  if (row && row->structureCheck && (indexRuns || MayBeFragmented(end, number, {})))
    walked_.push_back({job_.found.FoundCount() - 1, end});
}

bool SectorScanner::PieceFragments(std::uint64_t total) {
  if (walked_.empty()) return true;
  const ClusterGeometry geometry = Geometry(total);
  index_.ForEachLiveRun([&](const SectorRun& run) { taken_.Add(run.first, run.count); });
  taken_.Seal();

  // The pass reads about the volume once at most, within what the walks left.
  const std::uint64_t loaded = bytes_.BytesLoaded();
  const std::uint64_t left = walkBudget_ > loaded ? walkBudget_ - loaded : 0;
  const std::uint64_t budget = std::min(left, volumeBytes_ + (std::uint64_t{16} << 20));
  FragmentPass pass(bytes_, geometry, taken_, volumeBytes_, &job_.flags.stop);
  summary_.fragments = pass.Run(job_.found, walked_, budget, [&](std::size_t n, std::size_t m) {
    job_.observer.ReportStatus("Piecing together fragmented files: " + std::to_string(n) + " of " +
                               std::to_string(m));
  });
  for (const FragmentVerdict& verdict : summary_.fragments)
    MarkStructureVerdict(job_.found.EditFiles()[verdict.index], verdict.verdict);
  return !StopRaised();
}

const ClusterGeometry& SectorScanner::ToldGeometry() {
  if (!toldGeometry_) toldGeometry_ = ReadClusterGeometry(reader_, summary_.totalSectors);
  return *toldGeometry_;
}

ClusterGeometry SectorScanner::Geometry(std::uint64_t total) {
  ClusterGeometry geometry = ToldGeometry();
  if (!geometry.Empty()) return geometry;
  std::vector<std::uint64_t> starts = besideRange_;
  starts.reserve(starts.size() + job_.found.Files().size());
  for (const FoundFile& file : job_.found.Files()) starts.push_back(file.startSector);
  std::sort(starts.begin(), starts.end());
  if (const auto area = InferClusterArea(starts, total)) return ClusterGeometry({*area});
  return geometry;
}

// A JPEG's marker walk passes over its entropy-coded data, and so over the
// zeros or another photo's data in a gap between its fragments, up to some end
// marker. Decoding it tells. A file the file system lists live is whole as listed.
FileEnd SectorScanner::CheckContent(const std::string& type, std::uint64_t number,
                                    const FileEnd& end) {
  const FileType* row = FindFileType(type);
  if (!row || !row->checkWhenWalkHolds || !row->structureCheck) return end;
  if (const auto entry = index_.AtFirstSector(number); entry && !index_.Original(*entry).deleted)
    return end;
  if (SizeConfirms(number, *end.end)) return end;
  if (bytes_.BytesLoaded() >= walkBudget_) return end;
  const std::uint64_t ceiling = bytes_.LoadCeiling();
  bytes_.SetLoadCeiling(std::min(ceiling, walkBudget_));
  bytes_.Restart(number, *end.end);
  const StructureVerdict verdict = row->structureCheck()->Check(bytes_);
  bytes_.SetLoadCeiling(ceiling);
  if (verdict.kind != StructureVerdict::Kind::Broken) return end;
  return Broken(verdict.good, *end.end);
}

bool SectorScanner::SizeConfirms(std::uint64_t number, std::uint64_t bytes) {
  if (const auto entry = index_.AtFirstSector(number)) return index_.Original(*entry).size == bytes;
  if (!readLeftovers_) return false;
  const std::size_t seen = leftovers_.Entries().size();
  if (seen >= leftoversPlaced_ + leftoversPlaced_ / 2 + 1) {
    leftoversSoFar_ = IndexLeftoverEntries(leftovers_, ToldGeometry(), summary_.totalSectors).files;
    leftoversPlaced_ = seen;
  }
  const auto entry = leftoversSoFar_.AtFirstSector(number);
  return entry && leftoversSoFar_.Original(*entry).size == bytes;
}

// Starts the standard tests leave out and the deep check takes: JPEGs that
// do not open with a JFIF segment (cameras write Exif), MP3s that open with a
// tag, ISO media video. No sector is the start of two of them.
void SectorScanner::CountDeepOnly(SectorView sector) {
  for (const DeepOnlyCount& count : deepOnlyCounts_) {
    if (count.test(sector)) {
      ++(summary_.deepOnly.*count.counter);
      return;
    }
  }
}

void SectorScanner::ReadFileSystem(char letter) {
  OpenResult opened = job_.volumes.Open(letter);
  if (!opened.volume) return;
  ScanObserver& observer = job_.observer;
  const std::string reading = "Reading the file system";
  observer.ReportStatus(reading);
  IndexControl control;
  control.stop = &job_.flags.stop;
  control.onProgress = [&](std::size_t files) {
    observer.ReportStatus(reading + ": " + std::to_string(files) + " files");
  };
  const auto started = std::chrono::steady_clock::now();
  FileSystemIndex read = IndexFileSystems(*opened.volume, volumeBytes_, control);
  FileSystemReport& report = summary_.fileSystem;
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const std::string& name : read.fileSystems)
    report.names += (report.names.empty() ? "" : ", ") + name;
  report.files = read.files.Count();
  report.cutShort = read.cutShort && !StopRaised();
  if (report.cutShort) report.cutReason = DescribeIndexCut(read.cut);
  index_ = std::move(read.files);
}

// A find where a file of the file system starts carries that file. With the
// deep check the file's size and runs decide what is copied: its own length,
// its fragments in order. What its copy holds is fixed here, so that whoever
// copies it needs neither the request nor the volume's size.
void SectorScanner::RecordHit(const std::string& type, std::uint64_t sector, std::uint64_t length,
                              const FileEnd* end) {
  job_.observer.ReportTypeFound(type);
  FoundFile file;
  file.name = PrefixForType(job_.request, type);
  file.name += std::to_string(job_.found.FoundCount() + 1);
  file.name += '.';
  file.name += type;
  file.type = type;
  file.startSector = sector;
  file.length = length;
  if (const auto entry = index_.AtFirstSector(sector)) {
    file.original = index_.Original(*entry);
    if (deep_) {
      file.length = std::min(file.original->size, volumeBytes_);
      file.runs = index_.Runs(*entry);
    }
  }
  file.copyLength = CopyLength(file, MaxSizeForType(job_.request, type), volumeBytes_);
  if (end) MarkCompleteness(file, *end);
  job_.found.AppendFoundFile(std::move(file));
}

// The entries' own sizes and runs decide a find's copy, as the index's do,
// where they are the file system's (exFAT without a chain, NTFS) or where
// the find's walk found no end. A walk that found one keeps it over a FAT
// entry's guess of one run from its first cluster: the walk read the bytes,
// the guess only assumes them unfragmented.
void SectorScanner::NameFromLeftovers() {
  leftovers_.Finish();
  summary_.fileSystem.oldEntries = leftovers_.Entries().size();
  if (leftovers_.Entries().empty() || job_.found.FoundCount() == firstFind_) return;
  const ClusterGeometry& geometry = ToldGeometry();
  // ext4's inodes are numbered by where its inode tables lie: a few more
  // sectors, read only when such inodes were met.
  std::vector<ExtInodeTables> ext4;
  if (!leftovers_.Ext4Inodes().empty())
    for (const ClusterArea& area : geometry.Areas())
      if (auto tables = ReadExtInodeTables(reader_, area)) ext4.push_back(std::move(*tables));
  const LeftoverIndex old = IndexLeftoverEntries(leftovers_, geometry, summary_.totalSectors, ext4);
  for (std::size_t i = firstFind_; i < job_.found.FoundCount(); ++i) {
    FoundFile& file = job_.found.EditFiles()[i];
    if (file.original) continue;
    const auto entry = old.files.AtFirstSector(file.startSector);
    if (!entry) continue;
    file.original = old.files.Original(*entry);
    if (deep_ && (old.exactRuns[*entry] || file.length == 0)) {
      file.length = std::min(file.original->size, volumeBytes_);
      file.runs = old.files.Runs(*entry);
    }
    file.copyLength = CopyLength(file, MaxSizeForType(job_.request, file.type), volumeBytes_);
  }
}

}  // namespace

ScanSummary ScanVolume(const ScanJob& job) { return SectorScanner(job).Run(); }

int ScanThreadMain(const ScanJob& job) {
  job.flags.scanning = true;
  const ScanSummary summary = ScanVolume(job);
  job.observer.ReportScanEnded(summary);
  job.flags.scanning = false;
  job.flags.stop = false;
  return 1;
}

}  // namespace brindlewick
