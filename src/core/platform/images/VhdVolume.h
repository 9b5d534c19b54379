#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/images/ImageFormat.h"
#include "platform/Volume.h"

namespace brindlewick {

// A VHD or VHDX image read through libvhdi. Read-only: libvhdi opens it for
// reading. A part it cannot read is a failed read, its sectors unreadable;
// each failure's account is freed at once, so damage costs no memory. The
// volume is no larger than what the file can hold: a footer that claims more
// (2 TiB on a card's image) is not taken at its word.
class VhdVolume final : public Volume {
 public:
  ~VhdVolume() override;
  VhdVolume(const VhdVolume&) = delete;
  VhdVolume& operator=(const VhdVolume&) = delete;

  // Refuses, with the reason, an image libvhdi cannot open, and one that
  // holds only the changes made to another (a differencing image).
  static OpenResult Open(const std::string& path, ImageFormat format);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  VhdVolume(std::intptr_t* file, std::uint64_t mediaBytes) : file_(file), mediaBytes_(mediaBytes) {}

  std::intptr_t* file_;  // libvhdi_file_t is an intptr_t
  std::uint64_t mediaBytes_;
};

}  // namespace brindlewick
