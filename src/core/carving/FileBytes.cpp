/*
 * Reads a found file's bytes by offset from its start, mapping each file sector through the runs
 * to a volume sector. Every read goes through Have, which keeps one current view: zeros for a
 * sparse run, bytes the shared ReadAhead holds, or a window that Load fills and Show trims to the
 * run and limit. Have refuses offsets at or past the limit first; Load and ShowHeld record a stop,
 * the load ceiling and unreadable sectors in failed_. Until a Restart sets a limit, limit_ is zero
 * and every read reports the limit.
 */
#include "carving/FileBytes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace brindlewick {

namespace {

// Window length in sectors, and also the grid that windows align to in file sectors and the
// longest zero view of a sparse run.
constexpr std::uint64_t kWindowSectors = 128;  // 64 KiB
// fileEnd of the last run: its bytes go on until the limit stops them.
constexpr std::uint64_t kOpen = UINT64_MAX;
// One window of zeros that every sparse run's view points into, so no buffer is filled for a hole.
const std::array<std::uint8_t, kWindowSectors * kSectorSize> kZeros{};

}  // namespace

FileBytes::FileBytes(SectorReader& reader, const std::atomic<bool>* stop)
    : reader_(reader), stop_(stop) {}

FileBytes::FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit,
                     const std::atomic<bool>* stop)
    : reader_(reader), stop_(stop) {
  Restart(startSector, limit);
}

// One open run maps file sector n to volume sector startSector + n. Windows are kept, since they
// hold volume sectors another file may reuse; only the view is cleared.
void FileBytes::Restart(std::uint64_t startSector, std::uint64_t limit) {
  runs_.assign(1, Run{0, kOpen, startSector, false});
  limit_ = limit;
  ClearView();
  hitLimit_ = false;
  failed_ = false;
  unreadableAt_.reset();
}

void FileBytes::Restart(std::span<const SectorRun> runs, std::uint64_t limit) {
  runs_.clear();
  std::uint64_t fileSector = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const SectorRun& run = runs[i];
    // A run of no sectors covers no file sectors and is skipped, except as the last run, whose
    // first sector is where the file goes on.
    if (run.count == 0 && i + 1 < runs.size()) continue;
    runs_.push_back({fileSector, fileSector + run.count, run.first, run.sparse});
    fileSector += run.count;
  }
  // With no runs the limit drops to zero, so every read reports the limit without touching the
  // volume.
  if (runs_.empty()) {
    limit = 0;
  } else {
    // Opening the last run lets reads past the runs' total go on in volume order from it, up to
    // the limit.
    runs_.back().fileEnd = kOpen;
  }
  limit_ = limit;
  ClearView();
  hitLimit_ = false;
  failed_ = false;
}

const FileBytes::Run& FileBytes::RunAt(std::uint64_t fileSector) const {
  // runs_ is in file order from sector 0, so the last run starting at or before fileSector holds
  // it; with runs at 0 and 16, sector 20 gives the second. Have calls this only below the limit,
  // which is zero when runs_ is empty, so prev(after) never steps before begin.
  if (runs_.size() == 1) return runs_.front();
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), fileSector,
                       [](std::uint64_t s, const Run& run) { return s < run.fileSector; });
  return *std::prev(after);
}

FileBytes::Window* FileBytes::Load(const Run& run, std::uint64_t fileSector) {
  // A stop or a spent ceiling fails before any window is touched, so a walk ends on the bytes
  // already held.
  if ((stop_ && stop_->load(std::memory_order_relaxed)) || loaded_ >= ceiling_) {
    failed_ = true;
    return nullptr;
  }
  // Takes an empty window if there is one, else the one used longest ago.
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (w.size == 0) {
      oldest = &w;
      break;
    }
    if (w.lastUse < oldest->lastUse) oldest = &w;
  }
  Window& w = *oldest;
  if (w.bytes.empty()) w.bytes.resize(kWindowSectors * kSectorSize);
  // On the file's grid of windows, within the run: a window never reads
  // sectors of the volume that are not the file's.
  const std::uint64_t aligned = fileSector / kWindowSectors * kWindowSectors;
  // With loadSectors_ 8 and fileSector 300, the read starts at 300 and wanted is min(256 + 128 -
  // 300, left, 8) = 8. A whole-window load starts at the aligned 256, or at the run's first sector
  // if the run starts inside that window.
  const bool shortLoad = loadSectors_ < kWindowSectors;
  const std::uint64_t fileAtStart = shortLoad ? fileSector : std::max(aligned, run.fileSector);
  // Up to the run's end and the sector that holds the limit's last byte.
  const std::uint64_t limitSectors = limit_ / kSectorSize + (limit_ % kSectorSize != 0);
  // Rounds the limit up to whole sectors, so a limit ending mid-sector still loads that sector;
  // Show trims the view back to the limit.
  const std::uint64_t left = std::min(run.fileEnd, limitSectors) - fileAtStart;
  // Never past the aligned window's end, so the windows of one run tile the file without
  // overlapping.
  std::uint64_t wanted = std::min(aligned + kWindowSectors - fileAtStart, left);
  // A loadSectors_ of 0 reads one sector.
  if (shortLoad) wanted = std::min<std::uint64_t>(wanted, std::max<std::uint32_t>(loadSectors_, 1));
  const std::uint64_t start = run.volumeSector + (fileAtStart - run.fileSector);
  const std::uint32_t sectors =
      reader_.ReadSectors(start, static_cast<std::uint32_t>(wanted), w.bytes);
  w.start = start;
  w.size = sectors;
  w.lastUse = ++uses_;
  loaded_ += std::uint64_t{sectors} * kSectorSize;
  // The load succeeds only if the read reached the needed sector. Otherwise the first file byte
  // the read did not return is taken as unreadable, though the sectors it did read still count as
  // loaded.
  if (fileSector - fileAtStart < w.size) return &w;
  // Within the limit the volume has every sector: a short read is a failed one.
  if (!unreadableAt_) unreadableAt_ = (fileAtStart + sectors) * kSectorSize;
  failed_ = true;
  return nullptr;
}

void FileBytes::Show(const Run& run, const Window& w, std::uint64_t fileSector) {
  const std::uint64_t volumeSector = run.volumeSector + (fileSector - run.fileSector);
  // The view starts at the window's first sector that is still in this run and stops at the
  // window's end, the run's end or the limit, so bytes of a neighbouring run that the window holds
  // are never shown.
  const std::uint64_t before = std::min(volumeSector - w.start, fileSector - run.fileSector);
  const std::uint64_t first = fileSector - before;
  const std::uint64_t end = std::min(run.fileEnd, fileSector + (w.start + w.size - volumeSector));
  viewStart_ = first * kSectorSize;
  viewEnd_ = std::min(limit_, end * kSectorSize);
  view_ = w.bytes.data() + (volumeSector - before - w.start) * kSectorSize;
}

std::optional<bool> FileBytes::ShowHeld(const Run& run, std::uint64_t fileSector) {
  const std::uint64_t volumeSector = run.volumeSector + (fileSector - run.fileSector);
  // The same stop and ceiling tests that Load applies, passed on to ahead_.
  const bool mayRead = !(stop_ && stop_->load(std::memory_order_relaxed)) && loaded_ < ceiling_;
  const HeldSectors held = ahead_->Held(volumeSector, mayRead);
  loaded_ += held.loaded;
  if (held.unreadable) {
    if (!unreadableAt_) unreadableAt_ = fileSector * kSectorSize;
    failed_ = true;
    return false;
  }
  // ahead_ has nothing here: the caller falls back to the windows.
  if (held.bytes.empty()) return std::nullopt;
  viewStart_ = fileSector * kSectorSize;
  viewEnd_ = std::min(
      limit_, std::min(run.fileEnd, fileSector + held.bytes.size() / kSectorSize) * kSectorSize);
  view_ = held.bytes.data();
  // Have reuses this view only while ahead_'s generation is unchanged.
  viewGeneration_ = ahead_->Generation();
  return true;
}

bool FileBytes::Have(std::uint64_t offset) {
  // The limit is checked first, so a read past it sets hitLimit_ and never failed_.
  if (offset >= limit_) {
    hitLimit_ = true;
    return false;
  }
  if (offset >= viewStart_ && offset < viewEnd_ &&
      (viewGeneration_ == kCurrent || viewGeneration_ == ahead_->Generation()))
    return true;
  // Reset before building any new view; only ShowHeld sets a generation.
  viewGeneration_ = kCurrent;
  const std::uint64_t fileSector = offset / kSectorSize;
  const Run& run = RunAt(fileSector);
  // A sparse run shows up to a window of zeros at a time without reading the volume.
  if (run.sparse) {
    viewStart_ = fileSector * kSectorSize;
    viewEnd_ = std::min(limit_, std::min(run.fileEnd, fileSector + kWindowSectors) * kSectorSize);
    view_ = kZeros.data();
    return true;
  }
  if (ahead_) {
    if (const auto shown = ShowHeld(run, fileSector)) return *shown;
  }
  const std::uint64_t volumeSector = run.volumeSector + (fileSector - run.fileSector);
  Window* found = nullptr;
  // Windows are matched by volume sector, so one loaded for another file or run still serves.
  for (Window& w : windows_) {
    if (w.size != 0 && volumeSector >= w.start && volumeSector - w.start < w.size) {
      found = &w;
      break;
    }
  }
  if (found) {
    found->lastUse = ++uses_;
  } else {
    found = Load(run, fileSector);
    if (!found) return false;
  }
  Show(run, *found, fileSector);
  return true;
}

std::optional<std::uint8_t> FileBytes::U8(std::uint64_t offset) {
  if (!Have(offset)) return std::nullopt;
  return view_[offset - viewStart_];
}

std::optional<std::uint16_t> FileBytes::U16(std::uint64_t offset, bool bigEndian) {
  const auto a = U8(offset), b = U8(offset + 1);
  if (!a || !b) return std::nullopt;
  // Each byte goes through Have, so a value that straddles two windows or runs still reads whole.
  return static_cast<std::uint16_t>(bigEndian ? (*a << 8 | *b) : (*b << 8 | *a));
}

std::optional<std::uint32_t> FileBytes::U32(std::uint64_t offset, bool bigEndian) {
  const auto a = U16(offset, bigEndian), b = U16(offset + 2, bigEndian);
  if (!a || !b) return std::nullopt;
  return bigEndian ? (std::uint32_t{*a} << 16 | *b) : (std::uint32_t{*b} << 16 | *a);
}

std::optional<std::uint64_t> FileBytes::U64Be(std::uint64_t offset) {
  const auto high = U32(offset, true), low = U32(offset + 4, true);
  if (!high || !low) return std::nullopt;
  return std::uint64_t{*high} << 32 | *low;
}

bool FileBytes::Is(std::uint64_t offset, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = U8(offset + i);
    if (!byte || *byte != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> FileBytes::Find(std::uint64_t offset, std::uint8_t value) {
  // memchr scans each view to its end, then the next view starts at viewEnd_; the loop ends when
  // Have fails at the limit or on a failed read.
  while (Have(offset)) {
    const std::uint8_t* from = view_ + (offset - viewStart_);
    const void* at = std::memchr(from, value, viewEnd_ - offset);
    if (at) return offset + (static_cast<const std::uint8_t*>(at) - from);
    offset = viewEnd_;
  }
  return std::nullopt;
}

std::span<const std::uint8_t> FileBytes::View(std::uint64_t offset) {
  if (!Have(offset)) return {};
  return {view_ + (offset - viewStart_), viewEnd_ - offset};
}

std::optional<std::uint32_t> FileBytes::Crc32(std::uint64_t offset, std::uint64_t length) {
  std::uint32_t crc = 0;
  // Chains libdeflate_crc32 across views from an initial 0. A failed read gives nothing rather
  // than a partial CRC.
  while (length > 0) {
    if (!Have(offset)) return std::nullopt;
    const std::uint64_t piece = std::min(viewEnd_ - offset, length);
    crc = libdeflate_crc32(crc, view_ + (offset - viewStart_), static_cast<std::size_t>(piece));
    offset += piece;
    length -= piece;
  }
  return crc;
}

}  // namespace brindlewick
