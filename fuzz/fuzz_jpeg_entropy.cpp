// The JPEG structure check over any bytes: Check, then Resume where it broke
// over the bytes from its break on moved to its last good byte, as the gap
// search joins a fragment to a candidate for the next.
#include <cstdint>
#include <vector>

#include "BytesVolume.h"
#include "carving/FileBytes.h"
#include "carving/formats/JpegEntropy.h"
#include "volume/SectorReader.h"

namespace {

brindlewick::StructureVerdict ResumeOver(brindlewick::StructureCheck& check,
                                         const std::vector<std::uint8_t>& joined,
                                         std::uint64_t offset, std::uint64_t until) {
  BytesSource source(joined.data(), joined.size());
  brindlewick::SectorReader reader(source);
  reader.OpenVolume("A");
  brindlewick::FileBytes bytes(reader, 0, joined.size());
  return check.Resume(bytes, offset, until);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource source(data, size);
  brindlewick::SectorReader reader(source);
  reader.OpenVolume("A");
  brindlewick::FileBytes bytes(reader, 0, size);
  const auto check = brindlewick::MakeJpegStructureCheck();
  const auto verdict = check->Check(bytes);
  if (verdict.kind != brindlewick::StructureVerdict::Kind::Broken || verdict.bad >= size) return 0;
  std::vector<std::uint8_t> joined(data, data + verdict.good);
  joined.insert(joined.end(), data + verdict.bad, data + size);
  ResumeOver(*check, joined, verdict.good, verdict.good + 4096);
  ResumeOver(*check, joined, verdict.good, UINT64_MAX);
  ResumeOver(*check, joined, verdict.good / 2, UINT64_MAX);
  return 0;
}
