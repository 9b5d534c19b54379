#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brindlewick {

// One 32-byte entry of a FAT or exFAT directory, its fields read through
// bounds checks: a field that would reach past the entry reads as 0.
class DirectoryEntry {
 public:
  static constexpr std::size_t kSize = 32;

  // The entry at index of a run of entries; all zeros past the run's end.
  static DirectoryEntry At(std::span<const std::uint8_t> entries, std::size_t index) {
    static constexpr std::uint8_t kNone[kSize] = {};
    if (index >= entries.size() / kSize) return DirectoryEntry(kNone);
    return DirectoryEntry(entries.subspan(index * kSize).first<kSize>());
  }

  explicit DirectoryEntry(std::span<const std::uint8_t, kSize> bytes) : bytes_(bytes) {}

  std::uint8_t operator[](std::size_t at) const { return at < kSize ? bytes_[at] : 0; }
  std::uint64_t Le(std::size_t at, std::size_t length) const {
    if (at > kSize || length > kSize - at) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = length; i-- > 0;) value = value << 8 | bytes_[at + i];
    return value;
  }
  std::uint16_t Le16(std::size_t at) const { return static_cast<std::uint16_t>(Le(at, 2)); }
  std::uint32_t Le32(std::size_t at) const { return static_cast<std::uint32_t>(Le(at, 4)); }
  std::uint64_t Le64(std::size_t at) const { return Le(at, 8); }
  bool ZeroFrom(std::size_t from, std::size_t to) const {
    for (std::size_t at = from; at < to; ++at)
      if ((*this)[at] != 0) return false;
    return true;
  }
  std::span<const std::uint8_t, kSize> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t, kSize> bytes_;
};

}  // namespace brindlewick
