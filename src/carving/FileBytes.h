#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "volume/SectorReader.h"

namespace brindlewick {

// The bytes of one found file on its volume, by offset from its first byte,
// up to a limit (the volume's end, or a ceiling). Every read is checked: one
// that would reach the limit, or sectors that cannot be read, gives nothing.
// Reads go through a 64 KiB window of whole sectors. A raised stop flag makes
// every further read fail, so a walk over the bytes ends at once.
class FileBytes {
 public:
  explicit FileBytes(SectorReader& reader, const std::atomic<bool>* stop = nullptr);
  FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit,
            const std::atomic<bool>* stop = nullptr);

  // Moves to another file; the window's memory is kept.
  void Restart(std::uint64_t startSector, std::uint64_t limit);

  std::uint64_t Limit() const { return limit_; }
  std::optional<std::uint8_t> U8(std::uint64_t offset);
  std::optional<std::uint16_t> U16(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint32_t> U32(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint64_t> U64Be(std::uint64_t offset);
  // True when the bytes at offset are exactly text.
  bool Is(std::uint64_t offset, const char* text, std::size_t length);
  // The offset of the first byte equal to value at or after offset; empty when
  // there is none before the limit or a read fails.
  std::optional<std::uint64_t> Find(std::uint64_t offset, std::uint8_t value);
  // The CRC-32 (as in PNG and zip) of length bytes at offset.
  std::optional<std::uint32_t> Crc32(std::uint64_t offset, std::uint64_t length);

  // A read asked for bytes at or past the limit.
  bool HitLimit() const { return hitLimit_; }
  // A read failed for another reason: an unreadable sector, or a stop.
  bool Failed() const { return failed_; }
  // Bytes read from the volume since this object was made, over every restart.
  std::uint64_t BytesLoaded() const { return loaded_; }

 private:
  bool Load(std::uint64_t offset);
  // Makes the byte at offset available in the window.
  bool Have(std::uint64_t offset);

  SectorReader& reader_;
  const std::atomic<bool>* stop_;
  std::uint64_t startSector_ = 0;
  std::uint64_t limit_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowBytes_ = 0;
  bool hitLimit_ = false;
  bool failed_ = false;
  std::uint64_t loaded_ = 0;
};

}  // namespace brindlewick
