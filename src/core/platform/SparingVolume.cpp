#include "platform/SparingVolume.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace brindlewick {

namespace {

constexpr std::uint64_t kSector = 512;
// The kernel's page: through its cache a bad sector fails the reads of the
// eight sectors it shares a page with.
constexpr std::uint64_t kPageSectors = 8;
// A read that failed whole may have failed anywhere in it: its sectors are
// read one by one, this many at most.
constexpr std::uint64_t kLongestSingles = 2048;
constexpr std::uint64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();

std::uint64_t PageStart(std::uint64_t sector) { return sector / kPageSectors * kPageSectors; }

}  // namespace

SparingVolume::SparingVolume(std::unique_ptr<Volume> volume,
                             std::shared_ptr<UnreadableSectors> unreadable)
    : ForwardingVolume(std::move(volume)), unreadable_(std::move(unreadable)) {}

std::ptrdiff_t SparingVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::uint64_t stoppedAt = std::exchange(shortReadEnd_, UINT64_MAX);
  if (out.empty() || offset > kLargestOffset - out.size()) return Inner().ReadAt(offset, out);
  if (readingAhead_ && !unreadable_->Empty()) {
    Inner().StopReadingAhead();
    readingAhead_ = false;
  }
  if (const std::size_t kept = DeliverKept(offset, out); kept > 0) {
    return static_cast<std::ptrdiff_t>(kept);
  }
  const std::uint64_t first = offset / kSector;
  const std::uint64_t page = PageStart(first);
  std::uint64_t end = (offset + out.size() + kSector - 1) / kSector;
  if (const auto bad = unreadable_->NextFrom(page)) {
    const auto next = *bad >= first ? bad : unreadable_->NextFrom(first);
    if (next == first) return -1;
    if (*bad < page + kPageSectors) {
      // Through the cache this read would read the bad sector of its page too.
      end = std::min(end, page + kPageSectors);
      if (next) end = std::min(end, *next);
      return Deliver(offset, out, first, ReadSingly(first, end, StopAt::FirstFailure, first));
    }
    end = std::min(end, PageStart(*bad));
  }
  const auto part = out.first(std::min<std::uint64_t>(out.size(), end * kSector - offset));
  if (offset != stoppedAt) {
    const std::ptrdiff_t n = Inner().ReadAt(offset, part);
    if (n > 0 && static_cast<std::size_t>(n) < part.size()) shortReadEnd_ = offset + n;
    if (n >= 0) return n;
  }
  // The read failed, or the last one stopped short here where the volume does
  // not end: read again as it is, it would fail again. Through a page cache
  // the page here failed it; a volume without one fails a read whole,
  // wherever in it a sector fails.
  end = std::min(end, page + kLongestSingles);
  const StopAt stop = PastCache() ? StopAt::EndOfFailedFirstPage : StopAt::End;
  return Deliver(offset, part, page, ReadSingly(page, end, stop, first));
}

std::ptrdiff_t SparingVolume::ReadSectorUncached(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) {
  if (offset % kSector == 0 && unreadable_->Holds(offset / kSector)) return -1;
  return Inner().ReadSectorUncached(offset, out);
}

SparingVolume::Singles SparingVolume::ReadSingly(std::uint64_t from, std::uint64_t to, StopAt stop,
                                                 std::uint64_t wanted) {
  singles_.resize((to - from) * kSector);
  singlesFrom_ = from;
  singlesRead_.assign(to - from, false);
  std::optional<Singles> reached;  // where the bytes from wanted on end
  bool failed = false;
  std::uint64_t sector = from;
  for (; sector < to; ++sector) {
    if (failed && (stop == StopAt::FirstFailure ||
                   (stop == StopAt::EndOfFailedFirstPage && sector == from + kPageSectors)))
      break;
    const auto bytes = std::span(singles_).subspan((sector - from) * kSector, kSector);
    const bool known = unreadable_->Holds(sector);
    const std::ptrdiff_t n = known ? -1 : ReadOneSector(sector, bytes);
    if (n < 0) {
      if (!known) Keep(sector);
      failed = true;
      if (!reached && sector >= wanted) reached = Singles{sector * kSector, true};
    } else if (static_cast<std::uint64_t>(n) < kSector) {  // the end of the volume
      if (!reached) reached = Singles{sector * kSector + static_cast<std::uint64_t>(n), false};
      break;
    } else {
      singlesRead_[sector - from] = true;
    }
  }
  return reached.value_or(Singles{sector * kSector, false});
}

void SparingVolume::Keep(std::uint64_t sector) {
  unreadable_->Add(sector);
  if (readingAhead_) {
    Inner().StopReadingAhead();
    readingAhead_ = false;
  }
  Inner().ForgetFailedRead(sector * kSector);
}

std::ptrdiff_t SparingVolume::ReadOneSector(std::uint64_t sector, std::span<std::uint8_t> out) {
  const std::uint64_t offset = sector * kSector;
  if (PastCache()) {
    const std::ptrdiff_t n = Inner().ReadSectorUncached(offset, out);
    if (n >= 0 || Inner().ReadsPastCache()) return n;
    pastCache_ = 0;  // the device refused it (its blocks are larger than a sector)
  }
  std::size_t done = 0;
  while (done < kSector) {
    const std::ptrdiff_t n = Inner().ReadAt(offset + done, out.subspan(done));
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(done);
}

bool SparingVolume::PastCache() {
  if (pastCache_ < 0) pastCache_ = Inner().ReadsPastCache() ? 1 : 0;
  return pastCache_ == 1;
}

std::ptrdiff_t SparingVolume::Deliver(std::uint64_t offset, std::span<std::uint8_t> out,
                                      std::uint64_t from, Singles read) const {
  if (read.end <= offset) return read.failed ? -1 : 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), read.end - offset));
  std::memcpy(out.data(), singles_.data() + (offset - from * kSector), n);
  return static_cast<std::ptrdiff_t>(n);
}

std::size_t SparingVolume::DeliverKept(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset % kSector != 0 || offset / kSector < singlesFrom_) return 0;
  std::uint64_t at = offset / kSector - singlesFrom_;
  std::size_t delivered = 0;
  while (at < singlesRead_.size() && singlesRead_[at] && out.size() - delivered >= kSector) {
    std::memcpy(out.data() + delivered, singles_.data() + at * kSector, kSector);
    delivered += kSector;
    ++at;
  }
  return delivered;
}

}  // namespace brindlewick
