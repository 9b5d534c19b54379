// The end rules and the deep tests past the first sector of every type on a
// find made of any bytes.
#include <vector>

#include "BytesVolume.h"
#include "carving/FileEnds.h"
#include "carving/FileTypes.h"
#include "volume/SectorReader.h"

namespace {

class BytesSource final : public brindlewick::VolumeSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  brindlewick::OpenResult Open(char) override {
    return {std::make_unique<BytesVolume>(data_, size_), {}, 0};
  }
  std::optional<std::uint64_t> TotalBytes(char) override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource source(data, size);
  brindlewick::SectorReader reader(source);
  reader.OpenVolume("A");
  for (const auto& type : brindlewick::FileTypes()) {
    brindlewick::FileBytes bytes(reader, 0, 1 << 20);
    if (type.deepConfirm) type.deepConfirm(bytes);
    brindlewick::FindFileEnd(type.extension, bytes);
  }
  return 0;
}
