#include "extraction/Extraction.h"

#include <algorithm>
#include <limits>

namespace brindlewick {

namespace {

constexpr std::uint32_t kExtractRunSectors = 2048;  // 1 MiB per read and write

bool Raised(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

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
  const std::uint64_t start =
      file.startSector > UINT64_MAX / kSectorSize ? UINT64_MAX : file.startSector * kSectorSize;
  return start >= *volumeBytes ? 0 : std::min(length, *volumeBytes - start);
}

Extractor::Extractor(VolumeSource& volumes, std::string driveLetter)
    : volumes_(volumes),
      reader_(volumes),
      driveLetter_(std::move(driveLetter)),
      buffer_(std::size_t{kExtractRunSectors} * kSectorSize) {}

ExtractOutcome Extractor::Extract(const FoundFile& file, std::int64_t maxSizeKb,
                                  const std::filesystem::path& destination, ExistingFile existing,
                                  const std::atomic<bool>* stop) {
  ExtractOutcome outcome;
  if (!reader_.OpenVolume(driveLetter_)) {
    outcome.result = ExtractResult::NotOpened;
    outcome.error = reader_.LastOpenError();
    return outcome;
  }
  OutputFile out = OutputFile::Create(destination, existing);
  if (!out.IsOpen()) {
    reader_.CloseVolume();
    outcome.result = ExtractResult::NotCreated;
    outcome.error = out.Error();
    return outcome;
  }

  const auto stopped = [&] {
    reader_.CloseVolume();
    out.Discard();
    outcome.result = ExtractResult::Stopped;
    return outcome;
  };
  std::uint64_t sector = file.startSector;
  std::uint64_t bytesLeft =
      CopyLength(file, maxSizeKb, volumes_.TotalBytes(DriveLetterOf(driveLetter_)));
  const std::uint64_t sectors = bytesLeft / kSectorSize + (bytesLeft % kSectorSize != 0);
  for (std::uint64_t remaining = sectors; remaining > 0;) {
    if (Raised(stop)) return stopped();
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kExtractRunSectors));
    // Where the run falls short, go on sector by sector: only the sectors that
    // truly cannot be read become zeros.
    for (std::uint32_t k = reader_.ReadSectors(sector, count, buffer_); k < count; ++k) {
      if (Raised(stop)) return stopped();
      if (!reader_.ReadSector(sector + k, std::span(buffer_).subspan(std::size_t{k} * kSectorSize)))
        ++outcome.unreadableSectors;
    }
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{count} * kSectorSize, bytesLeft));
    bytesLeft -= length;
    outcome.bytesWritten += length;
    if (!out.Write(std::span(buffer_).first(length))) {
      reader_.CloseVolume();
      outcome.result = ExtractResult::WriteFailed;
      outcome.error = out.Error();
      return outcome;  // destroying out removes the partial file
    }
    sector += count;
    remaining -= count;
  }
  if (Raised(stop)) return stopped();
  reader_.CloseVolume();

  if (!out.Commit()) {
    outcome.result = ExtractResult::WriteFailed;
    outcome.error = out.Error();
    return outcome;
  }
  outcome.written = out.Path();
  return outcome;
}

std::filesystem::path TemporaryPath(const TempFolder& folder, std::string_view stem,
                                    std::string_view type) {
  std::string name(stem);
  name += type;
  return folder.Path() / name;
}

}  // namespace brindlewick
