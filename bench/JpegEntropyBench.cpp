// Decodes the entropy-coded data of the JPEGs named on the command line with
// the carving's structure check and prints its speed over that data.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Serves a byte vector held by reference as a volume, so the check reads the photo from memory;
// the vector must outlive the volume.
class MemoryVolume final : public Volume {
 public:
  explicit MemoryVolume(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    // A read that crosses the end is cut short: with 1000 bytes, offset 900 and a 512-byte span
    // copy and return 100.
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
  // Every drive letter opens a new volume over the same bytes, and TotalBytes reports their size
  // for any letter.
  OpenResult Open(char) override { return {std::make_unique<MemoryVolume>(bytes_), {}, 0}; }
  std::optional<std::uint64_t> TotalBytes(char) override { return bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// From the end of the first start-of-scan header: what the decoder reads.
std::uint64_t EntropyBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t end) {
  // Walks the marker segments after the two-byte start marker; each length counts its own two
  // bytes, so a segment at i ends at i + 2 + length. A start-of-scan at 20 with length 12 ends its
  // header at 34, so an end of 1034 gives 1000. A non-0xFF byte where a marker should be, or
  // running out of bytes, gives 0.
  for (std::size_t i = 2; i + 4 < bytes.size();) {
    if (bytes[i] != 0xFF) return 0;
    // A run of 0xFF bytes is fill before a marker, stepped over one byte at a time.
    if (bytes[i + 1] == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length = bytes[i + 2] << 8 | bytes[i + 3];
    // An end at or before the header's end gives 0 instead of wrapping the unsigned difference.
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

std::vector<std::uint8_t> ReadFile(const char* path) {
  // Opening at the end makes tellg the size; a file that cannot be opened gives -1, clamped to 0,
  // so the result is empty.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Builds a one-drive source over the bytes and checks them from offset 0; the bytes must stay
// alive until Check returns, since the volume only refers to them.
StructureVerdict CheckBytes(StructureCheck& check, const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  SectorReader reader(source);
  reader.OpenVolume("A");
  FileBytes file(reader, 0, bytes.size());
  return check.Check(file);
}

// Each photo cut at every 4 KiB boundary of its entropy-coded data, followed
// there by random bytes or by the next photo's entropy-coded data from a 4 KiB
// boundary: how far past the cut the check fails, and whether the cut lies
// in [good, bad].
int MeasureGaps(int count, char** paths) {
  auto check = MakeJpegStructureCheck();
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 0; i < count; ++i) files.push_back(ReadFile(paths[i]));
  // A fixed seed and a 64-bit linear congruential step make the random tail the same on every run;
  // each byte is the top eight bits of the state.
  std::uint64_t seed = 12345;
  const auto random = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint8_t>(seed >> 56);
  };
  for (const bool foreignPhoto : {false, true}) {
    std::vector<std::uint64_t> distances, widths;
    int missed = 0, whole = 0, other = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
      const auto& a = files[f];
      // The next file in the list, wrapping to the first; with one file a photo is joined to
      // itself.
      const auto& b = files[(f + 1) % files.size()];
      const StructureVerdict own = CheckBytes(*check, a);
      // Where the entropy-coded data starts: the check's end less the bytes after the
      // start-of-scan header.
      const std::uint64_t dataA = own.end - EntropyBytes(a, own.end);
      const StructureVerdict next = CheckBytes(*check, b);
      const std::uint64_t dataB = next.end - EntropyBytes(b, next.end);
      if (own.kind != StructureVerdict::Kind::Whole || next.kind != StructureVerdict::Kind::Whole)
        continue;
      // Cuts start at the first 4 KiB boundary after the data starts and stop while more than 4
      // KiB of the photo would be left out: dataA 1000 and end 20000 give cuts at 4096, 8192 and
      // 12288.
      for (std::uint64_t cut = (dataA / 4096 + 1) * 4096; cut + 4096 < own.end; cut += 4096) {
        std::vector<std::uint8_t> joined(a.begin(), a.begin() + cut);
        if (foreignPhoto) {
          // The tail starts 1 to 7 boundaries after the next photo's data starts, by the cut's
          // block number modulo 7: dataB 600 and cut 12288 give 1 + 3 blocks, so 16384; a start
          // past that photo's end skips the cut.
          const std::uint64_t from = (dataB / 4096 + 1 + cut / 4096 % 7) * 4096;
          if (from >= b.size()) continue;
          joined.insert(joined.end(), b.begin() + from, b.end());
        } else {
          for (int i = 0; i < 256 * 1024; ++i) joined.push_back(random());
        }
        const StructureVerdict v = CheckBytes(*check, joined);
        if (v.kind == StructureVerdict::Kind::Whole) {
          ++whole;
        } else if (v.kind != StructureVerdict::Kind::Broken) {
          ++other;
        } else {
          distances.push_back(v.bad - cut);
          widths.push_back(v.bad - v.good);
          if (v.bad < cut || std::getenv("GAPS_VERBOSE"))
            std::printf(
                "%s cut %llu good %llu bad %llu\n", paths[f], static_cast<unsigned long long>(cut),
                static_cast<unsigned long long>(v.good), static_cast<unsigned long long>(v.bad));
          if (cut < v.good || cut > v.bad) ++missed;
        }
      }
    }
    std::sort(distances.begin(), distances.end());
    std::sort(widths.begin(), widths.end());
    // Takes the sorted value at q times (count - 1), truncated: with 101 values, 0.99 gives index
    // 99 and 1 the largest; an empty list gives 0.
    const auto quantile = [](const std::vector<std::uint64_t>& values, double q) {
      return static_cast<unsigned long long>(
          values.empty() ? 0 : values[static_cast<std::size_t>(q * (values.size() - 1))]);
    };
    const auto at = [&](double q) { return quantile(distances, q); };
    std::printf(
        "%s: %zu cuts broken, %d whole, %d other; failed past the cut by median %llu, "
        "99%% %llu, max %llu bytes; cut outside [good, bad] %d\n",
        foreignPhoto ? "another photo's data" : "random bytes", distances.size(), whole, other,
        static_cast<unsigned long long>(at(0.5)), static_cast<unsigned long long>(at(0.99)),
        static_cast<unsigned long long>(at(1)), missed);
    std::printf("  [good, bad] wide by median %llu, 90%% %llu, 99%% %llu bytes\n",
                quantile(widths, 0.5), quantile(widths, 0.9), quantile(widths, 0.99));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With --gaps the remaining arguments go to the cut measurement; -v prints every file, otherwise
  // only broken ones are printed.
  if (argc > 1 && std::strcmp(argv[1], "--gaps") == 0) return MeasureGaps(argc - 2, argv + 2);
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
    // Each file is checked three times under one timer, and the last verdict is kept.
    const int rounds = 3;
    const double start = CpuSeconds();
    for (int round = 0; round < rounds; ++round) verdict = check->Check(file);
    const double took = CpuSeconds() - start;
    ++counts[static_cast<int>(verdict.kind)];
    if (verdict.kind == StructureVerdict::Kind::Whole) {
      // Only whole files count toward speed; their entropy bytes are multiplied by the rounds to
      // match the time of three checks.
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
  // Without a whole file there is no time to divide by, so no speed is printed.
  if (seconds > 0)
    std::printf("entropy-coded data of whole files: %.1f MB in %.3f s of CPU: %.1f MB/s\n",
                entropy / 1e6, seconds, entropy / 1e6 / seconds);
  return 0;
}
