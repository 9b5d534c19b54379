/*
 * Turns drive-letter text into a drive, opens it through the source and reads whole 512-byte
 * sectors by number. OpenVolume must come first: each read returns 0 or false while no volume is
 * held, and CloseVolume drops it again. ReadSectors is the base read, and the other two reads
 * build on it. ReadSector tries again past the page cache, and StillReads rechecks one sector.
 */
#include "volume/SectorReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace brindlewick {

int DriveIndex(std::string_view driveLetter) {
  if (driveLetter.size() != 1) return 0;
  const int c = std::tolower(static_cast<unsigned char>(driveLetter[0]));
  return c >= 'a' && c <= 'z' ? c - 'a' : 0;
}

char DriveLetterOf(std::string_view driveLetter) {
  return static_cast<char>('A' + DriveIndex(driveLetter));
}

// Every call replaces the volume, message and number kept from the previous one, even when it
// fails.
bool SectorReader::OpenVolume(std::string_view driveLetter) {
  OpenResult opened = source_.Open(DriveLetterOf(driveLetter));
  volume_ = std::move(opened.volume);
  openError_ = std::move(opened.error);
  openErrorNumber_ = opened.errorNumber;
  return IsOpen();
}

std::uint32_t SectorReader::ReadSectors(std::uint64_t first, std::uint32_t count,
                                        std::span<std::uint8_t> buffer) {
  if (!volume_) return 0;
  // The count is cut to the whole sectors the buffer holds: asking for 4 with a 1000-byte buffer
  // reads 1.
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, buffer.size() / kSectorSize));
  const std::size_t wanted = std::size_t{count} * kSectorSize;
  // Files and devices end below 2^63 bytes; a run reaching past that is unreadable.
  constexpr std::uint64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();
  // Checked by division so that first * 512 + wanted cannot overflow before it is compared.
  if (first > (kLargestOffset - wanted) / kSectorSize) return 0;
  const std::uint64_t offset = first * kSectorSize;

  // pread may deliver less than asked; keep reading until the run is complete,
  // the volume ends or a read fails.
  std::size_t delivered = 0;
  bool ended = false;
  while (delivered < wanted) {
    const std::ptrdiff_t n =
        volume_->ReadAt(offset + delivered, buffer.subspan(delivered, wanted - delivered));
    if (n <= 0) {
      // Only a zero return marks the end of the volume; a failure leaves its partial sector
      // unpadded and uncounted.
      ended = n == 0;
      break;
    }
    delivered += static_cast<std::size_t>(n);
  }
  // An image whose size is not a whole number of sectors ends in a partial
  // sector: deliver it padded with zeros.
  if (ended && delivered % kSectorSize != 0) {
    // 1300 bytes delivered become 1536, that is 3 sectors. The result never exceeds wanted,
    // because delivered is below it and wanted is a multiple of 512.
    const std::size_t whole = (delivered / kSectorSize + 1) * kSectorSize;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(delivered),
              buffer.begin() + static_cast<std::ptrdiff_t>(whole), std::uint8_t{0});
    delivered = whole;
  }
  return static_cast<std::uint32_t>(delivered / kSectorSize);
}

bool SectorReader::ReadSector(std::uint64_t sector, std::span<std::uint8_t> out) {
  const auto bytes = out.first(kSectorSize);
  if (ReadSectors(sector, 1, bytes) == 1) return true;
  if (volume_ && sector <= std::numeric_limits<std::uint64_t>::max() / kSectorSize &&
      volume_->ReadSectorUncached(sector * kSectorSize, bytes) ==
          static_cast<std::ptrdiff_t>(kSectorSize)) {
    return true;
  }
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  return false;
}

bool SectorReader::StillReads(std::uint64_t sector) {
  if (!volume_ || sector > std::numeric_limits<std::uint64_t>::max() / kSectorSize) return false;
  std::array<std::uint8_t, kSectorSize> bytes{};
  // If the uncached read fails while the volume still reads past the cache, that failure decides.
  // Otherwise the ordinary read does.
  if (volume_->ReadsPastCache()) {
    if (volume_->ReadSectorUncached(sector * kSectorSize, bytes) ==
        static_cast<std::ptrdiff_t>(kSectorSize))
      return true;
    if (volume_->ReadsPastCache()) return false;
  }
  return ReadSectors(sector, 1, bytes) == 1;
}

}  // namespace brindlewick
