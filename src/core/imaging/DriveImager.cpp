#include "imaging/DriveImager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "imaging/ImageFiles.h"
#include "imaging/RescueMap.h"
#include "platform/SystemError.h"
#include "volume/SectorReader.h"

namespace brindlewick {

namespace {

constexpr std::uint64_t kSector = kSectorSize;
// The kernel's page: through its cache a bad sector fails the reads of the
// sectors it shares a page with.
constexpr std::uint64_t kPage = 4096;
// A large read: the first passes read this much at a time, at multiples of it.
constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
// The longest jump past a failing area, and the share of the drive it may be.
constexpr std::uint64_t kLongestSkip = std::uint64_t{1} << 30;
constexpr std::uint64_t kSkipShare = 100;
// After this many failed reads in a row, a sector that read before is read
// again: when it fails too, the drive has stopped answering.
constexpr int kFailuresBeforeCheck = 16;
// Sector by sector, the observer hears of every so many.
constexpr std::uint64_t kSectorsPerReport = 64;

std::uint64_t RoundUp(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector * kSector; }

std::string TimeText(std::time_t when) {
  std::tm parts{};
  ::localtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

class Copy {
 public:
  Copy(const ImagingRequest& request, SectorReader& reader, ImageFiles& files, RescueMap& map)
      : request_(request),
        reader_(reader),
        files_(files),
        map_(map),
        clock_(request.clock ? request.clock : PaceTimeSource([] { return PaceClock::now(); })),
        pace_(map.Size(), clock_()),
        lastSave_(clock_()),
        started_(std::time(nullptr)),
        done_(map.Size() - map.BytesToRead()),
        bad_(RoundUp(map.BytesWith(AreaStatus::BadSector)) / kSector),
        buffer_(kBlock) {
    // A copy carried on checks the drive against a sector it read before.
    if (const auto read = map.NextArea(AreaStatus::Finished, 0)) {
      lastGood_ = (read->position + read->size - 1) / kSector;
    }
  }

  ImagingEnd Run() {
    ImagingEnd end = LargeReads(1, true);
    if (end == ImagingEnd::Completed) end = LargeReads(2, false);
    // Every large read failed: sector by sector it would try each sector of
    // a dead drive, slowly, one after another.
    if (end == ImagingEnd::Completed && map_.BytesWith(AreaStatus::Finished) == 0) {
      error_ = "could not be read at all: every read failed";
      end = ImagingEnd::Lost;
    }
    if (end == ImagingEnd::Completed) end = SingleReads(AreaStatus::NonTrimmed);
    if (end == ImagingEnd::Completed) end = SingleReads(AreaStatus::NonScraped);
    if (end == ImagingEnd::Completed) {
      map_.currentPosition = map_.Size();
      map_.currentStatus = AreaStatus::Finished;
    }
    if (const std::string error = SaveMap(end); !error.empty() && error_.empty()) {
      error_ = error;
      if (end != ImagingEnd::Lost) end = ImagingEnd::Failed;
    }
    return end;
  }

  const std::string& Error() const { return error_; }
  std::uint64_t BytesRead() const { return read_; }
  std::uint64_t BadSectors() const { return bad_; }

 private:
  // What a read of a run of sectors gave.
  struct Outcome {
    std::uint64_t good = 0;  // bytes read from its start
    bool failed = false;     // the sector after them could not be read
  };

  // The untried areas in large reads; with skip, jumping ahead after a
  // failure, further the more reads failed in a row.
  ImagingEnd LargeReads(int pass, bool skip) {
    std::uint64_t position = 0;
    int failures = 0;
    map_.currentPass = pass;
    map_.currentStatus = AreaStatus::NonTried;
    while (const auto area = map_.NextArea(AreaStatus::NonTried, position)) {
      if (request_.stop) return ImagingEnd::Stopped;
      const std::uint64_t at = area->position;
      const std::uint64_t length = std::min(at + area->size, (at / kBlock + 1) * kBlock) - at;
      Outcome run;
      if (const auto end = Read(at, length, run)) return *end;
      position = at + length;
      if (run.failed) {
        map_.Mark(at + run.good, length - run.good, AreaStatus::NonTrimmed);
        if (const auto end = ReadRestOfPage(at + run.good, at + length)) return *end;
        ++failures;
        if (skip) position += SkipAfter(failures);
      } else {
        failures = 0;
      }
      map_.currentPosition = position;
      if (const auto end = Reported(pass, run.failed ? failures : 0)) return *end;
    }
    return ImagingEnd::Completed;
  }

  // The volume has just read the sectors of the failed one's page alone, to
  // find it: they are taken now, before it reads others alone.
  std::optional<ImagingEnd> ReadRestOfPage(std::uint64_t failed, std::uint64_t end) {
    const std::uint64_t pageEnd = std::min(end, (failed / kPage + 1) * kPage);
    for (std::uint64_t at = failed + kSector; at < pageEnd; at += kSector) {
      Outcome run;
      if (const auto lost = Read(at, std::min(kSector, pageEnd - at), run)) return lost;
    }
    return std::nullopt;
  }

  // The areas of status sector by sector: each sector read, or known bad.
  ImagingEnd SingleReads(AreaStatus status) {
    map_.currentPass = 3;
    map_.currentStatus = status;
    int failures = 0;
    std::uint64_t sectors = 0;
    while (const auto area = map_.NextArea(status, 0)) {
      if (request_.stop) return ImagingEnd::Stopped;
      const std::uint64_t at = area->position;
      const std::uint64_t length = std::min(area->size, kSector);
      Outcome run;
      if (const auto end = Read(at, length, run)) return *end;
      map_.currentPosition = at;
      if (run.failed) {
        map_.Mark(at, length, AreaStatus::BadSector);
        done_ += length;
        ++bad_;
        ++failures;
      } else {
        failures = 0;
      }
      if (run.failed || ++sectors % kSectorsPerReport == 0 || length == area->size) {
        if (const auto end = Reported(3, failures)) return *end;
      }
    }
    return ImagingEnd::Completed;
  }

  // Reads [at, at + length) into the image and the map, as far as it reads.
  // Empty while the copy goes on.
  std::optional<ImagingEnd> Read(std::uint64_t at, std::uint64_t length, Outcome& run) {
    const auto count = static_cast<std::uint32_t>(RoundUp(length) / kSector);
    const std::uint32_t got = reader_.ReadSectors(at / kSector, count, buffer_);
    run.good = std::min<std::uint64_t>(std::uint64_t{got} * kSector, length);
    run.failed = got < count;
    if (run.good > 0) {
      if (!Write(at, std::span(buffer_).first(run.good))) return ImagingEnd::Failed;
      map_.Mark(at, run.good, AreaStatus::Finished);
      done_ += run.good;
      read_ += run.good;
      lastGood_ = (at + run.good - 1) / kSector;
    }
    if (run.failed && reader_.VolumeVanished()) return Lose();
    return std::nullopt;
  }

  // The image keeps zeros as holes: an all-zero run is not written, as its
  // area was never written before either.
  bool Write(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) return true;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(files_.Image(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = DescribeSystemError("cannot write", files_.ImagePath().string(),
                                     n < 0 ? errno : ENOSPC);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint64_t SkipAfter(int failures) const {
    const std::uint64_t longest =
        std::max(kBlock, std::min(kLongestSkip, map_.Size() / kSkipShare / kSector * kSector));
    const int doublings = std::min(failures - 1, 30);
    return std::min(longest, kBlock << doublings);
  }

  // Tells the observer, saves the map when it is time, and sees whether a
  // drive that keeps failing still answers. Empty while the copy goes on.
  std::optional<ImagingEnd> Reported(int pass, int failuresInARow) {
    const PaceClock::time_point now = clock_();
    pace_.Sample(done_, now);
    if (request_.observer) {
      ImagingProgress progress;
      progress.totalBytes = map_.Size();
      progress.doneBytes = done_;
      progress.badSectors = bad_;
      progress.pass = pass;
      progress.elapsed = pace_.Elapsed();
      progress.bytesPerSecond = pace_.BytesPerSecond();
      progress.left = pace_.Remaining();
      request_.observer->ReportImaging(progress);
    }
    if (failuresInARow > 0 && failuresInARow % kFailuresBeforeCheck == 0 && lastGood_ &&
        !reader_.StillReads(*lastGood_)) {
      return Lose();
    }
    if (now - lastSave_ >= request_.mapInterval) {
      lastSave_ = now;
      if (std::string error = SaveMap(ImagingEnd::Stopped); !error.empty()) {
        error_ = std::move(error);
        return ImagingEnd::Failed;
      }
    }
    return std::nullopt;
  }

  ImagingEnd Lose() {
    error_ = "stopped answering at byte " + std::to_string(map_.currentPosition);
    return ImagingEnd::Lost;
  }

  // The image's bytes reach the disk before the map that tells of them.
  std::string SaveMap(ImagingEnd end) {
    if (::fdatasync(files_.Image()) != 0 && errno != EINVAL) {
      return DescribeSystemError("cannot write", files_.ImagePath().string(), errno);
    }
    const char* state = end == ImagingEnd::Completed ? "Finished" : "In progress";
    return files_.SaveMap(map_.Text({"Mapfile. Created by Zephrin Castolen Brindlewick",
                                     "Start time:   " + TimeText(started_),
                                     "Current time: " + TimeText(std::time(nullptr)), state}));
  }

  const ImagingRequest& request_;
  SectorReader& reader_;
  ImageFiles& files_;
  RescueMap& map_;
  PaceTimeSource clock_;
  ScanPace pace_;
  PaceClock::time_point lastSave_;
  std::time_t started_;
  std::uint64_t done_;
  std::uint64_t bad_;
  std::uint64_t read_ = 0;
  std::optional<std::uint64_t> lastGood_;  // the last sector read
  std::vector<std::uint8_t> buffer_;
  std::string error_;
};

}  // namespace

ImagingReport CopyDriveToImage(const ImagingRequest& request) {
  ImagingReport report;
  report.map = request.map.empty() ? DefaultMapPath(request.image) : request.map;
  const std::string drive = std::string(1, request.letter) + ":";
  const auto size = request.volumes.TotalBytes(request.letter);
  if (!size || *size == 0) {
    report.error = "cannot tell the size of drive " + drive + ", or it holds nothing";
    return report;
  }
  report.totalBytes = *size;
  // The drive is opened first: a drive that cannot be read leaves no file behind.
  SectorReader reader(request.volumes);
  if (!reader.OpenVolume(std::string(1, request.letter))) {
    report.error = reader.LastOpenError();
    return report;
  }
  ImageFiles::Opened opened =
      ImageFiles::Open(request.volumes, request.letter, request.image, report.map, *size);
  if (!opened.refusal.empty()) {
    report.end = ImagingEnd::Refused;
    report.refusal = std::move(opened.refusal);
    return report;
  }
  if (!opened.files) {
    report.error = std::move(opened.error);
    return report;
  }
  report.carriedOn = opened.carriedOn;
  report.wasComplete = opened.carriedOn && opened.map->BytesToRead() == 0;
  Copy copy(request, reader, *opened.files, *opened.map);
  report.end = copy.Run();
  report.error = copy.Error();
  report.finishedBytes = opened.map->BytesWith(AreaStatus::Finished);
  report.badSectors = copy.BadSectors();
  report.bytesRead = copy.BytesRead();
  return report;
}

}  // namespace brindlewick
