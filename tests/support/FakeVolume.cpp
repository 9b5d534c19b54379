#include "support/FakeVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brindlewick::test {

namespace {

class FakeVolume final : public Volume {
 public:
  explicit FakeVolume(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}

  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override {
    FakeDisk& disk = *disk_;
    ++disk.reads;
    disk.CountSectorReads(offset, 512);
    disk.TakeTime(512);
    if (!disk.pageCache || offset + 512 > disk.bytes.size() || Bad(offset, offset + 512)) return -1;
    std::memcpy(out.data(), disk.bytes.data() + offset, 512);
    return 512;
  }

  bool Vanished() const override {
    return disk_->vanishingIsTold && disk_->vanishAfterReads &&
           disk_->reads > *disk_->vanishAfterReads;
  }

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    FakeDisk& disk = *disk_;
    if (disk.onRead) disk.onRead(offset);
    ++disk.reads;
    disk.CountSectorReads(offset, out.size());
    disk.TakeTime(out.size());
    if (disk.vanishAfterReads && disk.reads > *disk.vanishAfterReads) return -1;
    if (offset >= disk.bytes.size()) return 0;
    const std::uint64_t page = disk.pageCache ? 4096 : 512;
    const std::uint64_t start = offset / page * page;
    const std::uint64_t end = (offset + out.size() + page - 1) / page * page;
    if (Bad(start, end)) return -1;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), disk.maxBytesPerRead, disk.bytes.size() - offset}));
    std::memcpy(out.data(), disk.bytes.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  // True when [start, end) touches a bad sector.
  bool Bad(std::uint64_t start, std::uint64_t end) const {
    for (const auto& [first, last] : disk_->badSectors) {
      if (start < last * 512 && end > first * 512) return true;
    }
    return false;
  }

  std::shared_ptr<FakeDisk> disk_;
};

}  // namespace

void FakeDisk::Plant(std::uint64_t sector, const std::string& text) {
  std::memcpy(bytes.data() + sector * 512, text.data(), text.size());
}

void FakeDisk::CountSectorReads(std::uint64_t offset, std::size_t count) {
  if (!countSectorReads) return;
  for (std::uint64_t sector = offset / 512; sector * 512 < offset + count; ++sector)
    ++sectorReads[sector];
}

void FakeDisk::TakeTime(std::size_t count) {
  if (clock && bytesPerSecond > 0) clock->Advance(static_cast<double>(count) / bytesPerSecond);
}

std::shared_ptr<FakeDisk> FakeVolumeSource::AddDisk(char letter, std::uint64_t bytes) {
  auto disk = std::make_shared<FakeDisk>(bytes);
  disks_[letter] = disk;
  return disk;
}

OpenResult FakeVolumeSource::Open(char letter) {
  ++opens;
  const auto at = disks_.find(letter);
  if (at == disks_.end() || failingOpens.count(opens)) return {nullptr, openError, ENOENT};
  return {std::make_unique<FakeVolume>(at->second), {}, 0};
}

std::optional<std::uint64_t> FakeVolumeSource::TotalBytes(char letter) {
  const auto at = disks_.find(letter);
  if (at == disks_.end() || at->second->sizeUnknown) return std::nullopt;
  return at->second->reportedSize.value_or(at->second->bytes.size());
}

std::optional<VolumeIdentity> FakeVolumeSource::Identify(char letter, std::string*) {
  return VolumeIdentity{false, 0, 0, std::string("fake drive ") + letter + ":"};
}

}  // namespace brindlewick::test
