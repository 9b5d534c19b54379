/*
 * Serves reads at any offset of a find's copied bytes through one window of 512 sectors (256 KiB),
 * placed at multiples of 512 sectors within the find. Open must succeed first, since it sets the
 * length clipped to the volume and sizes the window. Read maps offsets into the window, and Load
 * refills the window through Locate, which turns find sectors into volume sectors.
 */
#include "extraction/FindReader.h"

#include <algorithm>
#include <cstring>

namespace brindlewick {

namespace {

constexpr std::uint64_t kWindowSectors = 512;  // 256 KiB

// Where the find's sector index lies: its volume sector and how many follow
// it in a row, or a sparse stretch. Past its runs a find goes on after the
// last one, as its copy does.
struct Place {
  std::uint64_t sector;
  std::uint64_t inRow;
  bool sparse;
};

// Example: runs of 10 sectors at 100 and 5 at 300. Index 12 gives sector 302 with 3 in a row.
// Index 20 lies 5 past the runs, so it gives 305 + 5 = 310 with no end to its row.
Place Locate(const FoundFile& file, std::uint64_t index) {
  std::uint64_t passed = 0;
  std::uint64_t next = file.startSector;
  for (const SectorRun& run : file.runs) {
    if (index - passed < run.count) {
      return {run.sparse ? 0 : run.first + (index - passed), run.count - (index - passed),
              run.sparse};
    }
    passed += run.count;
    if (!run.sparse) next = run.first + run.count;
  }
  return {next + (index - passed), UINT64_MAX, false};
}

}  // namespace

FindReader::FindReader(VolumeHandle& volume, FoundFile file, const std::atomic<bool>* stop)
    : volume_(volume), file_(std::move(file)), stop_(stop) {}

bool FindReader::Open() {
  open_ = volume_.Open();
  if (!open_) return false;
  length_ = WithinVolume(file_, file_.copyLength, volume_.Bytes());
  window_.resize(kWindowSectors * kSectorSize);
  // An empty window makes the first Read load one.
  windowSectors_ = 0;
  return true;
}

bool FindReader::Load(std::uint64_t firstSector) {
  SectorReader& reader = volume_.Reader();
  if ((stop_ && stop_->load(std::memory_order_relaxed)) || !open_ || !reader.IsOpen()) return false;
  const std::uint64_t sectors = length_ / kSectorSize + (length_ % kSectorSize != 0);
  // Read passes a window edge at or below a sector inside the find, so this cannot wrap. The last
  // window may be shorter.
  const std::uint64_t count = std::min(kWindowSectors, sectors - firstSector);
  for (std::uint64_t done = 0; done < count;) {
    const Place place = Locate(file_, firstSector + done);
    const auto n = static_cast<std::uint32_t>(std::min(place.inRow, count - done));
    const std::span<std::uint8_t> into = std::span(window_).subspan(done * kSectorSize);
    if (place.sparse) {
      std::fill_n(into.begin(), std::size_t{n} * kSectorSize, 0);
    } else {
      // Sectors after a short read are read one at a time, whatever each single read returns.
      for (std::uint32_t k = reader.ReadSectors(place.sector, n, into); k < n; ++k)
        reader.ReadSector(place.sector + k, into.subspan(std::size_t{k} * kSectorSize));
      // Counts only bytes read from the volume; sparse stretches add nothing.
      loaded_ += std::uint64_t{n} * kSectorSize;
    }
    done += n;
  }
  windowFirst_ = firstSector;
  windowSectors_ = count;
  return true;
}

std::optional<std::size_t> FindReader::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Past the end gives 0 bytes. Only a window that fails to load (stop raised, or volume not open)
  // gives nullopt.
  if (offset >= length_) return 0;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), length_ - offset));
  for (std::size_t copied = 0; copied < wanted;) {
    const std::uint64_t at = offset + copied;
    const std::uint64_t sector = at / kSectorSize;
    if (sector < windowFirst_ || sector >= windowFirst_ + windowSectors_) {
      // Example: offset 300000 is sector 585, so the window starts at sector 512 and the copy
      // starts 37856 bytes into it.
      if (!Load(sector / kWindowSectors * kWindowSectors)) return std::nullopt;
    }
    const std::uint64_t inWindow = at - windowFirst_ * kSectorSize;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(wanted - copied, windowSectors_ * kSectorSize - inWindow));
    std::memcpy(out.data() + copied, window_.data() + inWindow, n);
    copied += n;
  }
  return wanted;
}

}  // namespace brindlewick
