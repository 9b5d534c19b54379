// The file-system index over hostile volumes: the fuzzer's bytes are the whole
// volume, read through The Sleuth Kit as a partition table and file systems.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "filesystem/FileSystemIndexer.h"

namespace {

class MemoryVolume final : public brindlewick::Volume {
 public:
  MemoryVolume(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= size_) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), size_ - offset);
    std::memcpy(out.data(), data_ + offset, count);
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryVolume volume(data, size);
  brindlewick::IndexControl control;
  control.timeLimit = std::chrono::milliseconds(2000);
  const brindlewick::FileSystemIndex index = brindlewick::IndexFileSystems(volume, size, control);
  // Every listed file must be one the index can be asked about.
  for (std::size_t i = 0; i < index.files.Count(); ++i) {
    (void)index.files.Original(i);
    (void)index.files.Runs(i);
  }
  return 0;
}
