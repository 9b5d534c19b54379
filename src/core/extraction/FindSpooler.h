#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "carving/FoundFileRegister.h"
#include "carving/ScanObserver.h"
#include "platform/SectorSpool.h"
#include "platform/Volume.h"

namespace brindlewick {

// A spool for the sectors of the finds on the drive at letter, in folder,
// seen by no one and gone however the program ends; none where the drive is
// no device (an image file's pages stay cached when it is closed), where the
// folder lies on the drive or that cannot be told, or where no file can be
// made there.
std::unique_ptr<SectorSpool> OpenFindSpool(VolumeSource& volumes, char letter,
                                           const std::filesystem::path& folder);

// Keeps each find's sectors in a spool as soon as the scan has recorded it,
// while what the scan just read of it is still in the page cache, so that the
// recovery after the scan reads the card no more, however large it is. Passes
// every report on to shown.
class FindSpooler final : public ScanObserver {
 public:
  FindSpooler(ScanObserver& shown, const FoundFileRegister& found, SectorSpool& spool,
              Volume& volume, std::uint64_t volumeBytes)
      : shown_(shown), found_(found), spool_(spool), volume_(volume), volumeBytes_(volumeBytes) {}

  void ReportScanStarted() override { shown_.ReportScanStarted(); }
  void ReportProgress(int percent) override;
  void ReportStatus(const std::string& text) override { shown_.ReportStatus(text); }
  void ReportPace(const ScanPaceReport& pace) override { shown_.ReportPace(pace); }
  void ReportTypeFound(const std::string& type) override { shown_.ReportTypeFound(type); }
  void ReportScanEnded(const ScanSummary& summary) override { shown_.ReportScanEnded(summary); }

 private:
  ScanObserver& shown_;
  const FoundFileRegister& found_;
  SectorSpool& spool_;
  Volume& volume_;
  std::uint64_t volumeBytes_;
  std::size_t kept_ = 0;  // the finds kept so far
};

}  // namespace brindlewick
