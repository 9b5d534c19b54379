#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Volume.h"

struct TSK_IMG_INFO;

namespace brindlewick {

// A disk image of The Sleuth Kit whose reads go through one of our volumes,
// so TSK reads exactly what the scan reads (a device, an image file, or any
// other volume) and can never write to it. Sectors that cannot be read come
// to TSK as zeros; once the stop flag is raised or the allowance is spent
// every read fails, so no loop inside TSK outlasts them.
class TskVolumeImage {
 public:
  // The bytes TSK may read before its reads fail: its reader counts what it
  // reads into spent, and whoever sees progress sets spent back to 0.
  struct ReadAllowance {
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t spent = 0;
  };

  // Empty (false) when TSK refuses the size.
  TskVolumeImage(Volume& volume, std::uint64_t volumeBytes, const std::atomic<bool>* stop,
                 ReadAllowance* allowance = nullptr);

  explicit operator bool() const { return image_ != nullptr; }
  TSK_IMG_INFO* Get() const { return image_.get(); }

 private:
  struct Closer {
    void operator()(TSK_IMG_INFO* image) const;
  };
  std::unique_ptr<TSK_IMG_INFO, Closer> image_;
};

}  // namespace brindlewick
