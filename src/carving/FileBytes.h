#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "volume/SectorReader.h"

namespace brindlewick {

// The bytes of one found file on its volume, by offset from its first byte,
// up to a limit (its type's maximum size). Every read is checked: one that
// would reach the limit, or sectors that cannot be read, gives nothing. Reads
// go through a 64 KiB window of whole sectors.
class FileBytes {
 public:
  FileBytes(SectorReader& reader, std::uint64_t startSector, std::uint64_t limit);

  std::uint64_t Limit() const { return limit_; }
  std::optional<std::uint8_t> U8(std::uint64_t offset);
  std::optional<std::uint16_t> U16(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint32_t> U32(std::uint64_t offset, bool bigEndian);
  std::optional<std::uint64_t> U64Be(std::uint64_t offset);
  // True when the bytes at offset are exactly text.
  bool Is(std::uint64_t offset, const char* text, std::size_t length);

 private:
  bool Load(std::uint64_t offset);

  SectorReader& reader_;
  std::uint64_t startSector_;
  std::uint64_t limit_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::uint64_t windowBytes_ = 0;
};

}  // namespace brindlewick
