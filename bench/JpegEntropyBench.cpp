// Decodes the entropy-coded data of the JPEGs named on the command line with
// the carving's structure check and prints its speed over that data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "carving/FileBytes.h"
#include "carving/formats/JpegEntropy.h"
#include "platform/Volume.h"
#include "volume/SectorReader.h"

namespace {

using namespace brindlewick;

class MemoryVolume final : public Volume {
 public:
  explicit MemoryVolume(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

class MemorySource final : public VolumeSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  OpenResult Open(char) override { return {std::make_unique<MemoryVolume>(bytes_), {}, 0}; }
  std::optional<std::uint64_t> TotalBytes(char) override { return bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// From the end of the first start-of-scan header: what the decoder reads.
std::uint64_t EntropyBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t end) {
  for (std::size_t i = 2; i + 4 < bytes.size();) {
    if (bytes[i] != 0xFF) return 0;
    if (bytes[i + 1] == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length = bytes[i + 2] << 8 | bytes[i + 3];
    if (bytes[i + 1] == 0xDA) return end > i + 2 + length ? end - (i + 2 + length) : 0;
    i += 2 + length;
  }
  return 0;
}

// The machine is shared: the thread's own time, not the clock's.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

const char* KindName(StructureVerdict::Kind kind) {
  switch (kind) {
    case StructureVerdict::Kind::Whole:
      return "whole";
    case StructureVerdict::Kind::Broken:
      return "broken";
    case StructureVerdict::Kind::Unreadable:
      return "unreadable";
    case StructureVerdict::Kind::Unknown:
      return "unknown";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  std::uint64_t entropy = 0;
  double seconds = 0;
  int counts[4] = {};
  auto check = MakeJpegStructureCheck();
  for (int i = verbose ? 2 : 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    MemorySource source(bytes);
    SectorReader reader(source);
    reader.OpenVolume("A");
    FileBytes file(reader, 0, bytes.size());
    StructureVerdict verdict;
    const int rounds = 3;
    const double start = CpuSeconds();
    for (int round = 0; round < rounds; ++round) verdict = check->Check(file);
    const double took = CpuSeconds() - start;
    ++counts[static_cast<int>(verdict.kind)];
    if (verdict.kind == StructureVerdict::Kind::Whole) {
      entropy += rounds * EntropyBytes(bytes, verdict.end);
      seconds += took;
    }
    if (verbose || verdict.kind == StructureVerdict::Kind::Broken)
      std::printf("%s %s end %llu good %llu bad %llu size %zu\n", argv[i], KindName(verdict.kind),
                  static_cast<unsigned long long>(verdict.end),
                  static_cast<unsigned long long>(verdict.good),
                  static_cast<unsigned long long>(verdict.bad), bytes.size());
  }
  std::printf("whole %d broken %d unreadable %d unknown %d\n", counts[0], counts[1], counts[2],
              counts[3]);
  if (seconds > 0)
    std::printf("entropy-coded data of whole files: %.1f MB in %.3f s of CPU: %.1f MB/s\n",
                entropy / 1e6, seconds, entropy / 1e6 / seconds);
  return 0;
}
