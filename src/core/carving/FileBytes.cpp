#include "carving/FileBytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace brindlewick {

namespace {

constexpr std::uint64_t kWindow = 64 * 1024;

}  // namespace

FileBytes::FileBytes(SectorReader& reader, const std::atomic<bool>* stop)
    : reader_(reader), stop_(stop) {}

FileBytes::FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit,
                     const std::atomic<bool>* stop)
    : reader_(reader), stop_(stop) {
  Restart(startSector, limit);
}

void FileBytes::Restart(std::uint64_t startSector, std::uint64_t limit) {
  startSector_ = startSector;
  limit_ = limit;
  for (Window& w : windows_) w.size = 0;
  hitLimit_ = false;
  failed_ = false;
  unreadableAt_.reset();
}

bool FileBytes::Load(std::uint64_t offset) {
  if ((stop_ && stop_->load(std::memory_order_relaxed)) || loaded_ >= ceiling_) {
    failed_ = true;
    return false;
  }
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (w.size == 0) {
      oldest = &w;
      break;
    }
    if (w.lastUse < oldest->lastUse) oldest = &w;
  }
  Window& w = *oldest;
  if (w.bytes.empty()) w.bytes.resize(kWindow);
  const std::uint64_t start = offset / kWindow * kWindow;
  // start <= offset < limit_; rounded up only when what is left is short of
  // a window, so that a limit near UINT64_MAX cannot wrap around.
  const std::uint64_t left = limit_ - start;
  const std::uint64_t wanted =
      left >= kWindow ? kWindow : (left + kSectorSize - 1) / kSectorSize * kSectorSize;
  const std::uint32_t sectors =
      reader_.ReadSectors(startSector_ + start / kSectorSize,
                          static_cast<std::uint32_t>(wanted / kSectorSize), w.bytes);
  w.start = start;
  w.size = std::uint64_t{sectors} * kSectorSize;
  w.lastUse = ++uses_;
  current_ = &w;
  loaded_ += w.size;
  if (InWindow(w, offset)) return true;
  // Within the limit the volume has every sector: a short read is a failed one.
  if (!unreadableAt_) unreadableAt_ = w.start + w.size;
  failed_ = true;
  return false;
}

bool FileBytes::Have(std::uint64_t offset) {
  if (offset >= limit_) {
    hitLimit_ = true;
    return false;
  }
  if (InWindow(*current_, offset)) return true;
  for (Window& w : windows_) {
    if (InWindow(w, offset)) {
      w.lastUse = ++uses_;
      current_ = &w;
      return true;
    }
  }
  return Load(offset);
}

std::optional<std::uint8_t> FileBytes::U8(std::uint64_t offset) {
  if (!Have(offset)) return std::nullopt;
  return current_->bytes[offset - current_->start];
}

std::optional<std::uint16_t> FileBytes::U16(std::uint64_t offset, bool bigEndian) {
  const auto a = U8(offset), b = U8(offset + 1);
  if (!a || !b) return std::nullopt;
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
  while (Have(offset)) {
    const Window& w = *current_;
    const std::uint64_t inWindow = offset - w.start;
    const std::uint64_t available = std::min(w.size, limit_ - w.start) - inWindow;
    const void* at = std::memchr(w.bytes.data() + inWindow, value, available);
    if (at) return w.start + (static_cast<const std::uint8_t*>(at) - w.bytes.data());
    offset += available;
  }
  return std::nullopt;
}

std::span<const std::uint8_t> FileBytes::View(std::uint64_t offset) {
  if (!Have(offset)) return {};
  const Window& w = *current_;
  const std::uint64_t inWindow = offset - w.start;
  // The window's last sector may hold bytes past the limit.
  return {w.bytes.data() + inWindow, std::min(w.size - inWindow, limit_ - offset)};
}

std::optional<std::uint32_t> FileBytes::Crc32(std::uint64_t offset, std::uint64_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    if (!Have(offset)) return std::nullopt;
    const Window& w = *current_;
    const std::uint64_t inWindow = offset - w.start;
    // The window's last sector may hold bytes past the limit.
    const std::uint64_t piece = std::min({w.size - inWindow, limit_ - offset, length});
    crc = crc32(crc, w.bytes.data() + inWindow, static_cast<uInt>(piece));
    offset += piece;
    length -= piece;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace brindlewick
