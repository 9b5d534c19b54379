#pragma once

#include <cstdint>
#include <string>

namespace brindlewick {

enum class ScanEnd {
  Completed,  // every sector was passed
  Stopped,    // the stop flag was raised
  NotOpened,  // the volume could not be opened
  NoSize,     // the volume's size could not be told, or it holds no whole sector
};

struct ScanSummary {
  ScanEnd end = ScanEnd::Completed;
  std::string error;               // why, when the scan could not start
  std::uint64_t totalSectors = 0;  // N
  std::uint64_t sectorsTested = 0;
  std::uint64_t unreadableSectors = 0;  // skipped because they could not be read
};

// The five reports of a scan, made from the scan thread in this order:
// started; then before every chunk of 8 sectors its progress (and, when its
// first sector is a multiple of 6, its status text), each hit's type; 100 %
// once the last sector is passed; ended, once, whatever happened.
// The window adapts them to its controls; the command-line tool to its terminal.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void ReportScanStarted() = 0;
  virtual void ReportProgress(int percent) = 0;
  virtual void ReportStatus(const std::string& text) = 0;
  virtual void ReportTypeFound(const std::string& type) = 0;
  virtual void ReportScanEnded(const ScanSummary& summary) = 0;
};

}  // namespace brindlewick
