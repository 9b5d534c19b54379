/*
 * Scans a volume sector by sector for file starts, reading large blocks split into chunks and
 * reporting through the job's observer. Run sizes and opens the volume and feeds each chunk to
 * ScanChunk, which tests every readable sector with the signature matcher. RecordHit names and
 * registers each find, and with the deep check Claim walks its structure so sectors inside it are
 * not tested as new starts. The stop flag is polled before every block, chunk and sector.
 */
#include "carving/ScanEngine.h"

#include <algorithm>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/FileEnds.h"
#include "carving/Signatures.h"
#include "volume/SectorReader.h"

namespace brindlewick {

namespace {

class SectorScanner {
 public:
  explicit SectorScanner(const ScanJob& job)
      : job_(job),
        reader_(job.volumes),
        matcher_(SelectedTypes(job.request), job.request.deepCheck) {}

  ScanSummary Run();

 private:
  bool StopRaised() const { return job_.flags.stop.load(std::memory_order_relaxed); }
  // Reports chunk i and tests its sectors, reading it again alone when the
  // block read did not deliver all of it. False when stopped.
  bool ScanChunk(std::uint64_t i, std::uint32_t sectors, const std::uint8_t* data,
                 std::uint32_t delivered);
  void RecordHit(const std::string& type, std::uint64_t sector);
  // With the deep check, a find whose end is known claims its sectors.
  void Claim(const std::string& type, std::uint64_t sector);

  const ScanJob& job_;
  SectorReader reader_;
  SignatureMatcher matcher_;
  ScanSummary summary_;
  std::string totalText_;
  std::uint64_t claimedUntil_ = 0;  // sectors below this belong to a find
  std::vector<std::uint8_t> chunkBuffer_ =
      std::vector<std::uint8_t>(std::size_t{kScanChunkSectors} * kSectorSize);
};

ScanSummary SectorScanner::Run() {
  ScanObserver& observer = job_.observer;
  observer.ReportScanStarted();

  const std::string& letter = job_.request.driveLetter;
  const auto bytes = job_.volumes.TotalBytes(DriveLetterOf(letter));
  // Past this check totalSectors is above zero, which the progress division in ScanChunk relies
  // on.
  if (!bytes || *bytes < kSectorSize) {
    summary_.end = ScanEnd::NoSize;
    summary_.error = std::string("cannot tell the size of drive ") + DriveLetterOf(letter) +
                     ": (no medium, or no whole sector)";
    return summary_;
  }
  const std::uint64_t total = *bytes / kSectorSize;
  summary_.totalSectors = total;
  if (!reader_.OpenVolume(letter)) {
    summary_.end = ScanEnd::NotOpened;
    summary_.error = reader_.LastOpenError();
    return summary_;
  }

  std::vector<std::uint8_t> block(std::size_t{kScanBlockSectors} * kSectorSize);
  totalText_ = std::to_string(total);
  bool stopped = false;
  for (std::uint64_t first = 0; first < total && !stopped; first += kScanBlockSectors) {
    if (StopRaised()) {
      stopped = true;
      break;
    }
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kScanBlockSectors, total - first));
    const std::uint32_t delivered = reader_.ReadSectors(first, count, block);
    for (std::uint32_t j = 0; j < count && !stopped; j += kScanChunkSectors) {
      const std::uint32_t sectors = std::min(kScanChunkSectors, count - j);
      // How many of this chunk's sectors the block read delivered: with chunks of 8, a block read
      // that delivered 20 sectors gives the chunk at j = 16 only 4, so that chunk is read again
      // alone.
      const std::uint32_t inBlock = delivered > j ? std::min(delivered - j, sectors) : 0;
      stopped =
          !ScanChunk(first + j, sectors, block.data() + std::size_t{j} * kSectorSize, inBlock);
    }
  }
  reader_.CloseVolume();

  if (stopped) {
    summary_.end = ScanEnd::Stopped;
  } else {
    observer.ReportProgress(100);
  }
  return summary_;
}

bool SectorScanner::ScanChunk(std::uint64_t i, std::uint32_t sectors, const std::uint8_t* data,
                              std::uint32_t delivered) {
  if (StopRaised()) return false;
  ScanObserver& observer = job_.observer;
  observer.ReportProgress(static_cast<int>(i * 100 / summary_.totalSectors));
  if (i % 6 == 0)
    observer.ReportStatus("Searching sector " + std::to_string(i) + " of " + totalText_);

  if (delivered < sectors) {
    // The large read failed here: read this chunk alone, so that only the
    // sectors that truly cannot be read are skipped.
    delivered = reader_.ReadSectors(i, sectors, chunkBuffer_);
    data = chunkBuffer_.data();
  }
  // Sectors the single read still missed are counted unreadable, and only the first delivered
  // sectors are tested below.
  summary_.unreadableSectors += sectors - delivered;

  for (std::uint32_t k = 0; k < delivered; ++k) {
    if (StopRaised()) return false;
    ++summary_.sectorsTested;
    // Sectors inside a claimed find still count as tested but are not matched, so bytes inside a
    // find cannot start a new one.
    if (i + k < claimedUntil_) continue;
    const SectorView sector(data + std::size_t{k} * kSectorSize, kSectorSize);
    const int match = matcher_.Match(sector);
    if (match >= 0) RecordHit(matcher_.Type(match), i + k);
  }
  return true;
}

void SectorScanner::RecordHit(const std::string& type, std::uint64_t sector) {
  job_.observer.ReportTypeFound(type);
  std::string name = PrefixForType(job_.request, type);
  // The running number is the count of finds before this one plus one, so names run from 1 in the
  // order found.
  name += std::to_string(job_.found.FoundCount() + 1);
  name += '.';
  name += type;
  job_.found.AppendFoundFile(std::move(name), type, sector);
  if (job_.request.deepCheck) Claim(type, sector);
}

void SectorScanner::Claim(const std::string& type, std::uint64_t sector) {
  const std::int64_t kb = MaxSizeForType(job_.request, type);
  if (kb <= 0) return;
  // Caps the walk at 2^40 kilobytes so the byte count, times 1024, stays within 64 bits.
  constexpr std::int64_t kLargest = std::int64_t{1} << 40;  // a terabyte of kilobytes
  FileBytes bytes(reader_, sector, static_cast<std::uint64_t>(std::min(kb, kLargest)) * 1024);
  if (const auto end = FindFileEnd(type, bytes)) {
    // Rounds the end up to whole sectors: an end 1000 bytes in, with 512-byte sectors, claims
    // (1000 + 511) / 512 = 2 sectors from the start.
    claimedUntil_ = sector + (*end + kSectorSize - 1) / kSectorSize;
  }
}

}  // namespace

ScanSummary ScanVolume(const ScanJob& job) { return SectorScanner(job).Run(); }

// Runs one scan on the calling thread between raising and lowering the scanning flag; the stop
// flag is cleared only after the end is reported, so the next scan starts unstopped. Always
// returns 1.
int ScanThreadMain(const ScanJob& job) {
  job.flags.scanning = true;
  const ScanSummary summary = ScanVolume(job);
  job.observer.ReportScanEnded(summary);
  job.flags.scanning = false;
  job.flags.stop = false;
  return 1;
}

}  // namespace brindlewick
