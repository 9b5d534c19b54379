#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Volume.h"

namespace brindlewick {

// An AFF image read page by page through afflib's segments, each page
// unpacked here (zlib, LZMA, or a run of zeros). Read-only: afflib opens the
// file for reading. A page that is missing or does not unpack is a failed
// read, its sectors unreadable; it is tried once, so a damaged page costs one
// attempt however often its sectors are asked for, and nothing is printed:
// afflib's own unpacking reports each failure on the terminal. A sector that
// holds the image's bad-sector mark was not acquired and fails too.
class AffVolume final : public Volume {
 public:
  ~AffVolume() override;
  AffVolume(const AffVolume&) = delete;
  AffVolume& operator=(const AffVolume&) = delete;

  // Refuses, with the reason, an image afflib cannot open or whose size or
  // pages are out of bounds.
  static OpenResult Open(const std::string& path);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  AffVolume(void* file, std::uint64_t mediaBytes, std::uint64_t pageBytes)
      : file_(file), mediaBytes_(mediaBytes), pageBytes_(pageBytes) {}
  // Makes page the one held; false when it is missing or damaged.
  bool LoadPage(std::uint64_t page);
  bool IsBadSectorMark(const std::uint8_t* sector) const;

  void* file_;  // the AFFILE
  std::uint64_t mediaBytes_;
  std::uint64_t pageBytes_;
  std::vector<std::uint8_t> badSectorMark_;  // empty when the image sets none
  std::uint64_t page_ = UINT64_MAX;          // the page held
  std::uint64_t pageHeld_ = 0;               // the bytes it holds: fewer in a last page
  std::vector<std::uint8_t> pageData_;
  std::vector<std::uint8_t> stored_;
  std::set<std::uint64_t> damagedPages_;
};

}  // namespace brindlewick
