// The cost of reading old directory entries on every sector, and what they
// give on a card. Paired runs of the scan on one image: without the file
// system read (no index, no per-sector test) and with it (the index's own
// time, which it reports, set apart); then the per-sector test alone over the
// image's sectors in memory. Prints the old entries found and the finds they
// name.
//
//   leftover-bench IMAGE [ROUNDS]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "carving/ScanEngine.h"
#include "filesystem/LeftoverEntries.h"
#include "platform/DriveTable.h"

namespace {

using brindlewick::ScanObserver;
using brindlewick::ScanSummary;
using Clock = std::chrono::steady_clock;

struct Quiet final : ScanObserver {
  void ReportScanStarted() override {}
  void ReportProgress(int) override {}
  void ReportStatus(const std::string&) override {}
  void ReportTypeFound(const std::string&) override {}
  void ReportScanEnded(const ScanSummary&) override {}
};

struct Run {
  double seconds = 0, indexSeconds = 0;
  std::uint64_t finds = 0, named = 0, oldEntries = 0;
};

Run Scan(brindlewick::VolumeSource& drives, bool readFileSystem) {
  brindlewick::ScanRequest request{"A", {}};
  for (const char* type : {"JPG", "PNG", "MOV", "AVI", "MP3", "WAV"})
    request.entries.push_back({type, std::string("FoundFile") + type, 2000});
  request.deepCheck = true;
  request.readFileSystem = readFileSystem;
  brindlewick::FoundFileRegister found;
  Quiet observer;
  brindlewick::ScanFlags flags;
  const auto start = Clock::now();
  const ScanSummary summary = brindlewick::ScanVolume({request, drives, found, observer, flags});
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.indexSeconds = summary.fileSystem.seconds;
  run.finds = found.FoundCount();
  for (const auto& file : found.Files()) run.named += file.original.has_value();
  run.oldEntries = summary.fileSystem.oldEntries;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: leftover-bench IMAGE [ROUNDS]\n");
    return 2;
  }
  const std::string image = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  brindlewick::DriveTable drives = brindlewick::DriveTable::ForPath('A', image);

  std::vector<double> plain, with, withoutIndex;
  Run last;
  for (int r = 0; r < rounds; ++r) {
    plain.push_back(Scan(drives, false).seconds);
    last = Scan(drives, true);
    with.push_back(last.seconds);
    withoutIndex.push_back(last.seconds - last.indexSeconds);
  }
  std::printf("scan without the file system: median %.3f s of %d\n", Median(plain), rounds);
  std::printf("scan with it:                 median %.3f s (%.3f s without the index's own)\n",
              Median(with), Median(withoutIndex));
  std::printf("old entries found: %llu; finds: %llu, named: %llu\n",
              static_cast<unsigned long long>(last.oldEntries),
              static_cast<unsigned long long>(last.finds),
              static_cast<unsigned long long>(last.named));

  // The per-sector test alone, over the image read into memory a block at a
  // time; each block tested three times (each time by a test of its own),
  // the fastest counted: other work on the machine only ever slows a run.
  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  std::array<brindlewick::LeftoverEntries, 3> tests;
  brindlewick::LeftoverEntries& leftovers = tests[0];
  std::uint64_t sectors = 0;
  double testSeconds = 0;
  while (in.read(reinterpret_cast<char*>(block.data()), block.size()) || in.gcount() > 0) {
    const std::size_t count = static_cast<std::size_t>(in.gcount()) / brindlewick::kSectorSize;
    double fastest = 1e9;
    for (brindlewick::LeftoverEntries& test : tests) {
      const auto start = Clock::now();
      for (std::size_t k = 0; k < count; ++k)
        test.TestSector(brindlewick::SectorView(block.data() + k * brindlewick::kSectorSize,
                                                brindlewick::kSectorSize),
                        sectors + k);
      fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    testSeconds += fastest;
    sectors += count;
  }
  std::printf("per-sector test alone: %.3f s for %llu sectors (%.1f ns a sector), %zu entries\n",
              testSeconds, static_cast<unsigned long long>(sectors),
              sectors ? testSeconds * 1e9 / static_cast<double>(sectors) : 0.0,
              leftovers.Entries().size());
  return 0;
}
