// The container readers on an image file made of any bytes: the first byte
// picks the format, the rest is the file. Whatever opens is read through.
#include <algorithm>
#include <vector>

#include "FuzzFile.h"
#include "platform/images/AffVolume.h"
#include "platform/images/EwfVolume.h"
#include "platform/images/VhdVolume.h"
#include "platform/images/VmdkVolume.h"

// afflib keeps a few bytes of segment names when it gives up on a damaged
// file: its own, not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libafflib.so\n"; }

namespace {

brindlewick::OpenResult OpenAs(std::uint8_t pick, const std::string& path) {
  using brindlewick::ImageFormat;
  switch (pick % 5) {
    case 0:
      return brindlewick::EwfVolume::Open(path);
    case 1:
      return brindlewick::AffVolume::Open(path);
    case 2:
      return brindlewick::VmdkVolume::Open(path);
    case 3:
      return brindlewick::VhdVolume::Open(path, ImageFormat::Vhd);
    default:
      return brindlewick::VhdVolume::Open(path, ImageFormat::Vhdx);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string path = WriteFuzzFile(data + 1, size - 1, ".img");
  const brindlewick::OpenResult opened = OpenAs(data[0], path);
  if (!opened.volume) return 0;
  // As the scan reads: large runs, then each sector of a run that failed.
  const std::uint64_t end =
      std::min<std::uint64_t>(opened.volume->MediaBytes().value_or(0), 4 << 20);
  std::vector<std::uint8_t> run(1 << 20);
  for (std::uint64_t at = 0; at < end; at += run.size()) {
    if (opened.volume->ReadAt(at, run) >= 0) continue;
    for (std::uint64_t sector = at; sector < std::min(end, at + run.size()); sector += 512) {
      opened.volume->ReadAt(sector, std::span(run).first(512));
    }
  }
  return 0;
}
