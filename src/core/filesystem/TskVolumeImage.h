#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/Volume.h"

struct TSK_IMG_INFO;

namespace brindlewick {

// A disk image of The Sleuth Kit whose reads go through one of our volumes,
// so TSK reads exactly what the scan reads (a device, an image file, or any
// other volume) and can never write to it. Sectors that cannot be read come
// to TSK as zeros; once the stop flag is raised or the deadline has passed
// every read fails, so no loop inside TSK outlasts them.
class TskVolumeImage {
 public:
  // Empty (false) when TSK refuses the size.
  TskVolumeImage(Volume& volume, std::uint64_t volumeBytes, const std::atomic<bool>* stop,
                 std::chrono::steady_clock::time_point deadline);

  explicit operator bool() const { return image_ != nullptr; }
  TSK_IMG_INFO* Get() const { return image_.get(); }

 private:
  struct Closer {
    void operator()(TSK_IMG_INFO* image) const;
  };
  std::unique_ptr<TSK_IMG_INFO, Closer> image_;
};

}  // namespace brindlewick
