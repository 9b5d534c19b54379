// The end rules and the deep tests past the first sector of every type on a
// find made of any bytes.
#include <vector>

#include "BytesVolume.h"
#include "carving/FileEnds.h"
#include "carving/FileTypes.h"
#include "volume/SectorReader.h"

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
