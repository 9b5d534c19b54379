// The file-system index over hostile volumes: the fuzzer's bytes are the whole
// volume, read through The Sleuth Kit as a partition table and file systems.

#include "BytesVolume.h"
#include "filesystem/FileSystemIndexer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesVolume volume(data, size);
  brindlewick::IndexControl control;
  // The fuzzer's volumes are small: a walk that goes round shows it early.
  control.visitsWithoutNewFile = 20'000;
  control.bytesWithoutNewFile = 64 << 20;
  const brindlewick::FileSystemIndex index = brindlewick::IndexFileSystems(volume, size, control);
  // Every listed file must be one the index can be asked about.
  for (std::size_t i = 0; i < index.files.Count(); ++i) {
    (void)index.files.Original(i);
    (void)index.files.Runs(i);
  }
  return 0;
}
