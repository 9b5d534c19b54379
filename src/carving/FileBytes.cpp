/*
 * Reads a found file's bytes by offset through one window, which is reloaded only when an offset
 * falls outside it. Wider reads are built from single-byte reads, so one byte past the limit or
 * one unreadable byte empties the whole value.
 */
#include "carving/FileBytes.h"

#include <algorithm>

namespace brindlewick {

namespace {

constexpr std::uint64_t kWindow = 64 * 1024;

}  // namespace

FileBytes::FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit)
    : reader_(reader), startSector_(startSector), limit_(limit), window_(kWindow) {}

bool FileBytes::Load(std::uint64_t offset) {
  // Aligns down to a 64 KiB boundary and asks for up to 64 KiB, fewer near the limit, rounded up
  // to whole sectors: limit 70000 and offset 66000 give start 65536 and 4464 bytes, read as 9
  // sectors.
  const std::uint64_t start = offset / kWindow * kWindow;
  const std::uint64_t wanted =
      std::min(kWindow, (limit_ - start + kSectorSize - 1) / kSectorSize * kSectorSize);
  const std::uint32_t sectors =
      reader_.ReadSectors(startSector_ + start / kSectorSize,
                          static_cast<std::uint32_t>(wanted / kSectorSize), window_);
  windowStart_ = start;
  // A short read shrinks the window, so false means offset lies past what came back.
  windowBytes_ = std::uint64_t{sectors} * kSectorSize;
  return offset - windowStart_ < windowBytes_;
}

std::optional<std::uint8_t> FileBytes::U8(std::uint64_t offset) {
  if (offset >= limit_) return std::nullopt;
  if (offset < windowStart_ || offset - windowStart_ >= windowBytes_) {
    if (!Load(offset)) return std::nullopt;
  }
  return window_[offset - windowStart_];
}

std::optional<std::uint16_t> FileBytes::U16(std::uint64_t offset, bool bigEndian) {
  const auto a = U8(offset), b = U8(offset + 1);
  if (!a || !b) return std::nullopt;
  // Little-endian puts the second byte high: bytes 34 12 give 0x1234.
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

}  // namespace brindlewick
