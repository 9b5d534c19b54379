// The structure checks and the search for a fragmented file's pieces over a
// volume made of any bytes, in clusters of 8 sectors.
#include "BytesVolume.h"
#include "carving/FileTypes.h"
#include "carving/GapSearch.h"
#include "volume/SectorReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource source(data, size);
  brindlewick::SectorReader reader(source);
  reader.OpenVolume("A");
  const std::uint64_t sectors = (size + 511) / 512;
  const brindlewick::ClusterGeometry geometry({{0, sectors, 0, 8, "fat32"}});
  brindlewick::SectorSet taken;
  taken.Add(16, 8);
  taken.Seal();
  for (const auto& type : brindlewick::FileTypes()) {
    if (!type.structureCheck) continue;
    brindlewick::FileBytes bytes(reader);
    brindlewick::GapSearch search(bytes, geometry, taken, sectors);
    search.Search(type.extension, 0, std::uint64_t{1} << 20, std::uint64_t{4} << 20);
  }
  return 0;
}
