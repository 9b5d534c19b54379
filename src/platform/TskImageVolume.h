#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ImageFormat.h"
#include "platform/Volume.h"

struct TSK_IMG_INFO;

namespace brindlewick {

// An AFF, VMDK, VHD or VHDX image read through The Sleuth Kit, which reads
// them with afflib, libvmdk and libvhdi. Read-only: TSK opens images for
// reading and has no call that writes to them.
class TskImageVolume final : public Volume {
 public:
  ~TskImageVolume() override;
  TskImageVolume(const TskImageVolume&) = delete;
  TskImageVolume& operator=(const TskImageVolume&) = delete;

  // Refuses a format this build of TSK cannot read, and an image it finds
  // damaged, with the reason.
  static OpenResult Open(const std::string& path, ImageFormat format);

  std::optional<std::uint64_t> MediaBytes() const override { return mediaBytes_; }
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  TskImageVolume(TSK_IMG_INFO* image, std::uint64_t mediaBytes)
      : image_(image), mediaBytes_(mediaBytes) {}

  TSK_IMG_INFO* image_;
  std::uint64_t mediaBytes_;
};

}  // namespace brindlewick
