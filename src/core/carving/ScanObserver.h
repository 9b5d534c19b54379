#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carving/DeepOnlyStarts.h"
#include "carving/FragmentVerdict.h"

namespace brindlewick {

enum class ScanEnd {
  Completed,  // every sector was passed
  Stopped,    // the stop flag was raised
  NotOpened,  // the volume could not be opened
  NoSize,     // the volume's size could not be told, or it holds no whole sector
  Lost,       // the volume went away during the scan (a card pulled out)
};

// What the file system of the volume told before the scan.
struct FileSystemReport {
  std::string names;        // the file systems read, "fat32"; empty when none was recognised
  std::uint64_t files = 0;  // regular files listed, live and deleted
  double seconds = 0;
  bool cutShort = false;  // the listing stopped short of the file system's end
  std::string cutReason;  // why, when it did: "its folders went round without new files (damaged)"
  // Directory entries and file records the scan met in the sectors, those of
  // files and folders no file system lists any more (a quick format's) too.
  std::uint64_t oldEntries = 0;
};

struct ScanSummary {
  ScanEnd end = ScanEnd::Completed;
  // Why the scan could not start; for a lost volume, "went away at sector ..."
  std::string error;
  std::uint64_t totalSectors = 0;  // N
  std::uint64_t sectorsTested = 0;
  // The sectors the loop read, [readFirst, readEnd): all of them, or a range
  // and, with the deep check, the margins around it.
  std::uint64_t readFirst = 0;
  std::uint64_t readEnd = 0;
  std::uint64_t unreadableSectors = 0;  // skipped because they could not be read
  DeepOnlyStarts deepOnly;              // counted only by a scan without the deep check
  FileSystemReport fileSystem;          // when the request asked for it
  // With the deep check, each find the piecing pass checked, in find order.
  std::vector<FragmentVerdict> fragments;

  // It ran to the end without reading one sector: the volume is gone or
  // broken, not empty.
  bool ReadNothing() const {
    return end == ScanEnd::Completed && sectorsTested == 0 && unreadableSectors > 0;
  }
};

// Where the sector loop is and how fast it goes.
struct ScanPaceReport {
  std::uint64_t sector = 0;  // the first sector of the chunk about to be tested
  std::uint64_t totalSectors = 0;
  std::uint64_t found = 0;          // finds so far
  std::chrono::seconds elapsed{0};  // since the scan started, the file system's reading included
  std::optional<double> bytesPerSecond;           // of the recent past, once known
  std::optional<std::chrono::seconds> remaining;  // once it means something
};

// "3 camera JPEGs, 1 MP4 video and 2 tagged MP3s"; empty when there are none.
std::string DescribeDeepOnly(const DeepOnlyStarts& starts);

// The reports of a scan, made from the scan thread in this order: started;
// then before every chunk of 8 sectors its progress (and, when its first
// sector is a multiple of 6, its pace and its status text), each hit's type;
// 100 % once the last sector is passed; ended, once, whatever happened.
// The window adapts them to its controls; the command-line tool to its terminal.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  virtual void ReportScanStarted() = 0;
  virtual void ReportProgress(int percent) = 0;
  virtual void ReportStatus(const std::string& text) = 0;
  // Made just before the status text it goes with, as often: keep the last
  // one and show it with that text.
  virtual void ReportPace(const ScanPaceReport&) {}
  virtual void ReportTypeFound(const std::string& type) = 0;
  virtual void ReportScanEnded(const ScanSummary& summary) = 0;
};

}  // namespace brindlewick
