#include "carving/FoundFileRegister.h"

#include <algorithm>
#include <limits>

namespace brindlewick {

// Works out how much of a find to copy and stores the scan's finds. CopyLength takes the find's
// known length, or, when that is 0, the byte size of SectorCountForSize; WithinVolume then cuts it
// at the volume's end. AppendFoundFile sets only the name, type, start and length.
std::uint64_t SectorCountForSize(std::int64_t maxSizeKb) {
  // A maximum size of zero or less copies nothing.
  if (maxSizeKb <= 0) return 0;
  constexpr std::uint64_t kSectorsPerKb = 1024 / kSectorSize;
  const auto kb = static_cast<std::uint64_t>(maxSizeKb);
  // The product saturates at the largest value instead of wrapping.
  return kb > std::numeric_limits<std::uint64_t>::max() / kSectorsPerKb
             ? std::numeric_limits<std::uint64_t>::max()
             : kb * kSectorsPerKb;
}

std::uint64_t WithinVolume(const FoundFile& file, std::uint64_t length,
                           std::optional<std::uint64_t> volumeBytes) {
  if (!volumeBytes) return length;
  // Fragments may lie anywhere: the volume bounds only the whole.
  if (!file.runs.empty()) return std::min(length, *volumeBytes);
  const std::uint64_t start =
      file.startSector > UINT64_MAX / kSectorSize ? UINT64_MAX : file.startSector * kSectorSize;
  // A volume of 10000 bytes, a start at byte 8192 and a length of 5000 give 1808; a start at or
  // past the end gives 0.
  return start >= *volumeBytes ? 0 : std::min(length, *volumeBytes - start);
}

std::uint64_t CopyLength(const FoundFile& file, std::int64_t maxSizeKb,
                         std::optional<std::uint64_t> volumeBytes) {
  const std::uint64_t sectors = SectorCountForSize(maxSizeKb);
  std::uint64_t length = file.length;
  // A length of 0 means the end is unknown.
  if (length == 0) length = sectors > UINT64_MAX / kSectorSize ? UINT64_MAX : sectors * kSectorSize;
  return WithinVolume(file, length, volumeBytes);
}

void FoundFileRegister::AppendFoundFile(std::string name, std::string type,
                                        std::uint64_t startSector, std::uint64_t length) {
  // runs and original stay empty, and copyLength stays 0.
  FoundFile file;
  file.name = std::move(name);
  file.type = std::move(type);
  file.startSector = startSector;
  file.length = length;
  files_.push_back(std::move(file));
}

}  // namespace brindlewick
