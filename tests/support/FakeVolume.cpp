/*
 * FakeVolume reads from a FakeDisk held through a shared_ptr, so a test keeps its own handle and
 * can change bytes or faults between reads. FakeVolumeSource::Open wraps each new FakeVolume in a
 * SparingVolume. All volumes opened for one letter share that letter's UnreadableSectors map. Each
 * read first updates the disk's counters and clock, and only then checks whether the device has
 * vanished or a bad sector was hit, so failing reads still count and still take time.
 */
#include "support/FakeVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/SparingVolume.h"

namespace brindlewick::test {

namespace {

constexpr std::uint64_t kPage = 4096;

class FakeVolume final : public Volume {
 public:
  explicit FakeVolume(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}

  // One sector's read past the cache. It only works when pageCache is set and returns -1
  // otherwise. Only this sector is checked for badness, unlike ReadAt's whole page. At or past the
  // end it returns 0, and near the end it returns a short count.
  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override {
    FakeDisk& disk = *disk_;
    ++disk.reads;
    disk.CountSectorReads(offset, 512);
    disk.TakeTime(512);
    if (!disk.pageCache || Gone()) return -1;
    if (offset >= disk.bytes.size()) return 0;
    if (Touch(offset, offset + 512)) return -1;
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(512, disk.bytes.size() - offset));
    std::memcpy(out.data(), disk.bytes.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

  bool ReadsPastCache() override { return disk_->pageCache; }

  // Unless vanishingIsTold is set, a vanished disk only makes reads return -1.
  bool Vanished() const override { return disk_->vanishingIsTold && Gone(); }

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    FakeDisk& disk = *disk_;
    // onRead runs before anything is counted, so the callback can change bytes or faults in time
    // for this very read.
    if (disk.onRead) disk.onRead(offset);
    ++disk.reads;
    disk.CountSectorReads(offset, out.size());
    disk.TakeTime(out.size());
    if (Gone()) return -1;
    if (offset >= disk.bytes.size()) return 0;
    // The end is clamped to the request, to maxBytesPerRead (which gives short reads) and to the
    // disk's end.
    std::uint64_t end = offset + std::min<std::uint64_t>({out.size(), disk.maxBytesPerRead,
                                                          disk.bytes.size() - offset});
    if (disk.pageCache) {
      // Page by page, as the kernel fills its cache: up to the first page that fails.
      for (std::uint64_t page = offset / kPage * kPage; page < end; page += kPage) {
        if (!Touch(page, page + kPage)) continue;
        if (page <= offset) return -1;
        end = page;
        break;
      }
    } else if (Touch(offset / 512 * 512, (end + 511) / 512 * 512)) {
      return -1;
    }
    std::memcpy(out.data(), disk.bytes.data() + offset, end - offset);
    return static_cast<std::ptrdiff_t>(end - offset);
  }

 private:
  // reads already includes the current read. With vanishAfterReads set to 3, the fourth read and
  // every read after it fail.
  bool Gone() const { return disk_->vanishAfterReads && disk_->reads > *disk_->vanishAfterReads; }

  // True when [start, end) holds a bad sector; counts the read against each.
  bool Touch(std::uint64_t start, std::uint64_t end) const {
    bool bad = false;
    for (const auto& [first, last] : disk_->badSectors) {
      // Starts at the later of the bad range's first sector and the range's first sector, and
      // stops at either end. Each bad sector in range is counted, not just the first.
      for (std::uint64_t s = std::max(first, start / 512); s < last && s * 512 < end; ++s) {
        ++disk_->badSectorReads[s];
        bad = true;
      }
    }
    return bad;
  }

  std::shared_ptr<FakeDisk> disk_;
};

}  // namespace

void FakeDisk::Plant(std::uint64_t sector, const std::string& text) {
  // The caller must keep sector*512 + text.size() within bytes. No check is made.
  std::memcpy(bytes.data() + sector * 512, text.data(), text.size());
}

void FakeDisk::CountSectorReads(std::uint64_t offset, std::size_t count) {
  if (!countSectorReads) return;
  // Counts each sector the read overlaps. Offset 1000 with count 100 counts sectors 1 and 2.
  for (std::uint64_t sector = offset / 512; sector * 512 < offset + count; ++sector)
    ++sectorReads[sector];
}

void FakeDisk::TakeTime(std::size_t count) {
  // 4096 bytes at 1,048,576 bytes/s move the clock on by about 0.0039 s. With no clock or no
  // speed, time stands still.
  if (clock && bytesPerSecond > 0) clock->Advance(static_cast<double>(count) / bytesPerSecond);
}

std::shared_ptr<FakeDisk> FakeVolumeSource::AddDisk(char letter, std::uint64_t bytes) {
  auto disk = std::make_shared<FakeDisk>(bytes);
  // Adding a letter again replaces its disk and gives it a fresh, empty unreadable map.
  disks_[letter] = disk;
  unreadable_[letter] = std::make_shared<UnreadableSectors>();
  return disk;
}

OpenResult FakeVolumeSource::Open(char letter) {
  ++opens;
  const auto at = disks_.find(letter);
  // opens is counted before any check, so failingOpens numbers every call, failed ones included. A
  // failure returns no volume, openError and ENOENT.
  if (at == disks_.end() || failingOpens.count(opens)) return {nullptr, openError, ENOENT};
  return {std::make_unique<SparingVolume>(std::make_unique<FakeVolume>(at->second),
                                          unreadable_[letter]),
          {},
          0};
}

std::optional<std::uint64_t> FakeVolumeSource::TotalBytes(char letter) {
  ++sizeQueries;
  const auto at = disks_.find(letter);
  if (at == disks_.end() || at->second->sizeUnknown) return std::nullopt;
  // reportedSize overrides the real length of bytes.
  return at->second->reportedSize.value_or(at->second->bytes.size());
}

std::optional<VolumeIdentity> FakeVolumeSource::Identify(char letter, std::string*) {
  // The answer does not consult disks_, so a letter without a disk is identified too.
  return VolumeIdentity{false, 0, 0, std::string("fake drive ") + letter + ":"};
}

}  // namespace brindlewick::test
