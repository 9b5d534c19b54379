/*
 * Copies sectors of a volume into a spool file that only grows at its end, and serves them back by
 * volume offset. Keep walks the gaps between extents already kept and hands each to KeepGap.
 * KeepGap reads a gap in chunks of at most kKeepBytes and appends each chunk at end_ with Write.
 * It records each chunk in kept_ under its first sector, with the chunk's file offset, or grows
 * the extent before it when both adjoin. Read and NextKept look extents up under a shared lock,
 * while kept_ and end_ change only under the exclusive one. Once ended_ is set, Keep keeps nothing
 * more.
 */
#include "platform/SectorSpool.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace brindlewick {

namespace {

constexpr std::uint64_t kSectorSize = 512;
constexpr std::size_t kKeepBytes = std::size_t{1} << 20;  // per read and write
// Room left on the spool's disk beyond twice what it keeps: others write there too.
constexpr std::uint64_t kMargin = std::uint64_t{64} << 20;

}  // namespace

SectorSpool::SectorSpool(FileDescriptor file) : file_(std::move(file)), buffer_(kKeepBytes) {}

void SectorSpool::Keep(Volume& volume, std::uint64_t first, std::uint64_t count) {
  const std::uint64_t end = first + count;
  // The stretches of [first, end) between the extents kept.
  auto next = kept_.upper_bound(first);
  if (next != kept_.begin()) {
    const auto before = std::prev(next);
    // An extent that starts before first may still cover it, so first moves to that extent's end
    // and never lies inside a kept extent.
    first = std::max(first, before->first + before->second.count);
  }
  while (first < end && !ended_) {
    const std::uint64_t gapEnd = next == kept_.end() ? end : std::min(end, next->first);
    if (first < gapEnd) KeepGap(volume, first, gapEnd);
    if (next == kept_.end()) break;
    first = next->first + next->second.count;
    next = kept_.upper_bound(first);
  }
}

void SectorSpool::KeepGap(Volume& volume, std::uint64_t first, std::uint64_t end) {
  // The whole gap is checked at once. With 100 MiB kept and a 50 MiB gap, the disk needs 2 × 50 +
  // 100 + 64 = 264 MiB free; otherwise nothing of the gap is kept and keeping ends.
  if (!Room((end - first) * kSectorSize)) {
    ended_ = true;
    return;
  }
  while (first < end) {
    // At most 2048 sectors (1 MiB) a read, and fewer at the gap's end.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - first, kKeepBytes / kSectorSize)) *
        kSectorSize;
    const std::ptrdiff_t got = volume.ReadAt(first * kSectorSize, std::span(buffer_).first(want));
    if (got < 0) {
      ++first;  // a sector that cannot be read is read from the volume when asked for
      continue;
    }
    const std::uint64_t sectors = static_cast<std::uint64_t>(got) / kSectorSize;
    if (sectors == 0) return;  // the end of the volume
    if (!Write(std::span(buffer_).first(sectors * kSectorSize))) {
      ended_ = true;
      return;
    }
    auto before = kept_.lower_bound(first);
    if (before != kept_.begin()) {
      --before;
      Extent& extent = before->second;
      // The chunk is merged only when it follows the extent both on the volume and in the file.
      if (before->first + extent.count == first && extent.at + extent.count * kSectorSize == end_) {
        const std::unique_lock lock(mutex_);
        extent.count += sectors;
        end_ += sectors * kSectorSize;
        first += sectors;
        continue;
      }
    }
    const std::unique_lock lock(mutex_);
    // A new extent starts where the file ended. Write put the chunk there before the lock, so
    // readers reach it only once kept_ and end_ cover it.
    kept_[first] = {sectors, end_};
    end_ += sectors * kSectorSize;
    first += sectors;
  }
}

bool SectorSpool::Write(std::span<const std::uint8_t> bytes) {
  std::uint64_t at = end_;
  while (!bytes.empty()) {
    const ssize_t wrote = ::pwrite(file_.Get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    at += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

bool SectorSpool::Room(std::uint64_t bytes) {
  struct statvfs disk {};
  if (::fstatvfs(file_.Get(), &disk) != 0) return false;
  const std::uint64_t free = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  return free >= 2 * bytes + end_ + kMargin;
}

std::size_t SectorSpool::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::shared_lock lock(mutex_);
  const std::uint64_t sector = offset / kSectorSize;
  auto it = kept_.upper_bound(sector);
  if (it == kept_.begin()) return 0;
  --it;
  const Extent& extent = it->second;
  if (sector >= it->first + extent.count) return 0;
  // Offsets inside an extent map straight into the file. With sectors 10 to 13 kept at file offset
  // 2048, volume byte 5632 (sector 11, 512 bytes in) is read from file byte 2560.
  const std::uint64_t within = offset - it->first * kSectorSize;
  std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(out.size(), extent.count * kSectorSize - within));
  std::size_t done = 0;
  while (done < want) {
    const ssize_t got = ::pread(file_.Get(), out.data() + done, want - done,
                                static_cast<off_t>(extent.at + within + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t SectorSpool::NextKept(std::uint64_t offset) const {
  const std::shared_lock lock(mutex_);
  const auto it = kept_.upper_bound(offset / kSectorSize);
  return it == kept_.end() ? std::numeric_limits<std::uint64_t>::max() : it->first * kSectorSize;
}

}  // namespace brindlewick
