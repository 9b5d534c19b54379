#include "extraction/Extraction.h"

#include <algorithm>
#include <limits>

namespace brindlewick {

namespace {

constexpr std::uint32_t kExtractRunSectors = 2048;  // 1 MiB per read and write

bool Raised(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Walks a find's sectors in file order: its runs, then on from the end of the
// last one (a file system may know fewer sectors than the size it gives); a
// find without runs in one run from its start sector.
class SectorCursor {
 public:
  explicit SectorCursor(const FoundFile& file) : runs_(file.runs), next_(file.startSector) {
    if (!runs_.empty()) Enter(0);
  }

  // The next piece of at most count sectors.
  SectorRun Next(std::uint64_t count) {
    while (run_ < runs_.size() && left_ == 0) Enter(run_ + 1);
    const bool sparse = run_ < runs_.size() && runs_[run_].sparse;
    SectorRun piece{next_, count, sparse};
    if (run_ < runs_.size()) {
      piece.count = std::min(count, left_);
      left_ -= piece.count;
    }
    if (!sparse) next_ += piece.count;
    return piece;
  }

 private:
  void Enter(std::size_t run) {
    run_ = run;
    if (run_ >= runs_.size()) return;
    left_ = runs_[run_].count;
    if (!runs_[run_].sparse) next_ = runs_[run_].first;
  }

  const std::vector<SectorRun>& runs_;
  std::size_t run_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t next_;  // the volume sector after the last one taken from a run
};

}  // namespace

std::uint64_t SectorCountForSize(std::int64_t maxSizeKb) {
  if (maxSizeKb <= 0) return 0;
  constexpr std::uint64_t kSectorsPerKb = 1024 / kSectorSize;
  const auto kb = static_cast<std::uint64_t>(maxSizeKb);
  return kb > std::numeric_limits<std::uint64_t>::max() / kSectorsPerKb
             ? std::numeric_limits<std::uint64_t>::max()
             : kb * kSectorsPerKb;
}

std::uint64_t CopyLength(const FoundFile& file, std::int64_t maxSizeKb,
                         std::optional<std::uint64_t> volumeBytes) {
  const std::uint64_t sectors = SectorCountForSize(maxSizeKb);
  std::uint64_t length = file.length;
  if (length == 0) length = sectors > UINT64_MAX / kSectorSize ? UINT64_MAX : sectors * kSectorSize;
  if (!volumeBytes) return length;
  // Fragments may lie anywhere: the volume bounds only the whole.
  if (!file.runs.empty()) return std::min(length, *volumeBytes);
  const std::uint64_t start =
      file.startSector > UINT64_MAX / kSectorSize ? UINT64_MAX : file.startSector * kSectorSize;
  return start >= *volumeBytes ? 0 : std::min(length, *volumeBytes - start);
}

Extractor::Extractor(VolumeSource& volumes, std::string driveLetter)
    : volumes_(volumes),
      reader_(volumes),
      driveLetter_(std::move(driveLetter)),
      buffer_(std::size_t{kExtractRunSectors} * kSectorSize) {}

ExtractOutcome Extractor::NotOpened() const {
  ExtractOutcome outcome;
  outcome.result = ExtractResult::NotOpened;
  outcome.error = reader_.LastOpenError();
  return outcome;
}

template <typename Take>
ExtractOutcome Extractor::ReadRuns(const FoundFile& file, std::int64_t maxSizeKb,
                                   std::uint64_t from, std::uint64_t upTo,
                                   const std::atomic<bool>* stop, Take&& take) {
  ExtractOutcome outcome;
  const auto ended = [&](ExtractResult result) {
    outcome.result = result;
    return outcome;
  };
  SectorCursor cursor(file);
  const std::uint64_t length =
      std::min(upTo, CopyLength(file, maxSizeKb, volumes_.TotalBytes(DriveLetterOf(driveLetter_))));
  std::uint64_t bytesLeft = length > from ? length - from : 0;
  for (std::uint64_t skip = from / kSectorSize; skip > 0;) skip -= cursor.Next(skip).count;
  const std::uint64_t sectors = bytesLeft / kSectorSize + (bytesLeft % kSectorSize != 0);
  for (std::uint64_t remaining = sectors; remaining > 0;) {
    if (Raised(stop)) return ended(ExtractResult::Stopped);
    const SectorRun piece = cursor.Next(std::min<std::uint64_t>(remaining, kExtractRunSectors));
    const auto count = static_cast<std::uint32_t>(piece.count);
    const std::uint64_t sector = piece.first;
    if (piece.sparse) {
      std::fill_n(buffer_.begin(), std::size_t{count} * kSectorSize, 0);
    } else {
      // Where the run falls short, that sector alone, once more past the page
      // cache, then on in one read: only the sectors that truly cannot be
      // read become zeros.
      for (std::uint32_t k = reader_.ReadSectors(sector, count, buffer_); k < count;) {
        if (Raised(stop)) return ended(ExtractResult::Stopped);
        if (!reader_.ReadSector(sector + k,
                                std::span(buffer_).subspan(std::size_t{k} * kSectorSize)))
          ++outcome.unreadableSectors;
        ++k;
        k += reader_.ReadSectors(sector + k, count - k,
                                 std::span(buffer_).subspan(std::size_t{k} * kSectorSize));
      }
    }
    const std::size_t taken = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{count} * kSectorSize, bytesLeft));
    bytesLeft -= taken;
    outcome.bytesWritten += taken;
    if (!take(std::span<const std::uint8_t>(buffer_).first(taken)))
      return ended(ExtractResult::WriteFailed);
    remaining -= count;
  }
  if (Raised(stop)) return ended(ExtractResult::Stopped);
  return ended(ExtractResult::Done);
}

ExtractOutcome Extractor::Extract(const FoundFile& file, std::int64_t maxSizeKb,
                                  const std::filesystem::path& destination, ExistingFile existing,
                                  const std::atomic<bool>* stop) {
  return Copy(
      file, maxSizeKb, [&] { return OutputFile::Create(destination, existing); }, stop,
      std::nullopt);
}

ExtractOutcome Extractor::ExtractInto(const FoundFile& file, std::int64_t maxSizeKb,
                                      OutputFolder& folder, const std::string& name,
                                      const std::atomic<bool>* stop,
                                      std::optional<std::int64_t> modified) {
  return Copy(
      file, maxSizeKb, [&] { return OutputFile::Create(folder, name, ExistingFile::Keep); }, stop,
      modified);
}

ExtractOutcome Extractor::Copy(const FoundFile& file, std::int64_t maxSizeKb,
                               const std::function<OutputFile()>& create,
                               const std::atomic<bool>* stop,
                               std::optional<std::int64_t> modified) {
  // The volume is opened first: a drive that cannot be read leaves no file.
  if (!reader_.OpenVolume(driveLetter_)) return NotOpened();
  OutputFile out = create();
  if (!out.IsOpen()) {
    reader_.CloseVolume();
    ExtractOutcome outcome;
    outcome.result = ExtractResult::NotCreated;
    outcome.error = out.Error();
    outcome.errorNumber = out.ErrorNumber();
    return outcome;
  }
  ExtractOutcome outcome =
      ReadRuns(file, maxSizeKb, 0, UINT64_MAX, stop,
               [&](std::span<const std::uint8_t> run) { return out.Write(run); });
  reader_.CloseVolume();
  if (outcome.result == ExtractResult::Done) {
    // Set last: a write after it would move the time again.
    if (modified && !out.SetModified(*modified)) outcome.timeNotSet = true;
    if (!out.Commit()) outcome.result = ExtractResult::WriteFailed;
  }
  if (outcome.result == ExtractResult::WriteFailed) outcome.error = out.Error();
  if (outcome.result == ExtractResult::Done) outcome.written = out.Path();
  // Any other end: destroying out removes the partial file.
  return outcome;
}

ExtractOutcome Extractor::ReadInto(
    const FoundFile& file, std::int64_t maxSizeKb, std::uint64_t limit,
    std::vector<std::uint8_t>& bytes, const std::atomic<bool>* stop, std::uint64_t headBytes,
    const std::function<bool(std::span<const std::uint8_t>)>& enough) {
  bytes.clear();
  if (!reader_.OpenVolume(driveLetter_)) return NotOpened();
  const auto append = [&](std::span<const std::uint8_t> run) {
    bytes.insert(bytes.end(), run.begin(), run.end());
    return true;
  };
  // The head ends on a sector's edge, so that the rest goes on from a whole sector.
  const std::uint64_t head = std::min(limit, headBytes / kSectorSize * kSectorSize);
  ExtractOutcome outcome;
  if (head > 0) {
    outcome = ReadRuns(file, maxSizeKb, 0, head, stop, append);
    if (outcome.result != ExtractResult::Done || (enough && enough(bytes))) {
      reader_.CloseVolume();
      return outcome;
    }
  }
  const ExtractOutcome rest = ReadRuns(file, maxSizeKb, bytes.size(), limit, stop, append);
  reader_.CloseVolume();
  outcome.result = rest.result;
  outcome.unreadableSectors += rest.unreadableSectors;
  outcome.bytesWritten += rest.bytesWritten;
  return outcome;
}

std::filesystem::path TemporaryPath(const TempFolder& folder, std::string_view stem,
                                    std::string_view type) {
  std::string name(stem);
  name += type;
  return folder.Path() / name;
}

}  // namespace brindlewick
