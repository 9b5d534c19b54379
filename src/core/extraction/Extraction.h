#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "extraction/VolumeHandle.h"
#include "platform/OutputFile.h"
#include "platform/TempFolder.h"

namespace brindlewick {

enum class ExtractResult {
  Done,
  NotOpened,    // the volume could not be opened; nothing was created
  Stopped,      // the stop flag was raised; the partial file was removed
  NotCreated,   // the destination could not be created
  WriteFailed,  // a write failed (full disk, I/O error); the partial file was removed
};

struct ExtractOutcome {
  ExtractResult result = ExtractResult::Done;
  std::filesystem::path written;        // the file made: with ExistingFile::Keep maybe a free name
  std::string error;                    // why, for NotOpened, NotCreated and WriteFailed
  int errorNumber = 0;                  // the errno behind NotCreated
  bool timeNotSet = false;              // Done, but the modification time asked for was not set
  std::uint64_t unreadableSectors = 0;  // written as 512 zero bytes each
  std::uint64_t bytesWritten = 0;
  // Done, but the folder held the same bytes under its name already (written
  // names that file): nothing was saved.
  bool alreadyThere = false;
  // The folder refused the name asked, and why: the find went under its fallback.
  std::string nameRefused;
};

// Copies found files of one drive into files, each as its copyLength, fixed
// when it was found, tells: to the end its structure told (with the deep
// check), or the run of sectors from its start sector that is as long as its
// type's maximum size, whatever lies there. A copy never runs past the end of
// the volume: a find near the end gives a shorter file, and the last partial
// sector of an image is copied too. Sectors that cannot be read are written
// as zeros, so the file keeps its length. One extractor serves a run of
// extractions with one read buffer and one open volume (VolumeHandle), opened
// for the first find and closed with the extractor.
class Extractor {
 public:
  Extractor(VolumeSource& volumes, std::string driveLetter);

  // The stop flag, when given, is tested before every run of sectors read.
  ExtractOutcome Extract(const FoundFile& file, const std::filesystem::path& destination,
                         ExistingFile existing, const std::atomic<bool>* stop = nullptr);
  // Into folder as name, or a free "name (N).ext" beside it, given the
  // modification time modified (seconds since 1970 UTC) when set; as fallback
  // instead where the folder refuses name. Written into a hidden partial file
  // that takes its name only once complete, and compared on the way with the
  // files of that name there: where one holds the same bytes, the partial file
  // goes and nothing is saved. The volume is read once whatever happens.
  ExtractOutcome SaveInto(const FoundFile& file, OutputFolder& folder, const std::string& name,
                          const std::string& fallback, const std::atomic<bool>* stop,
                          std::optional<std::int64_t> modified = std::nullopt);

  // Reads the find's bytes, as Extract would copy them, into memory (bytes is
  // replaced), at most limit of them. Given headBytes, their first headBytes
  // are read first and handed to enough: when it says they tell all that is
  // wanted (a picture's own thumbnail), no more is read; else the reading goes
  // on where it ended. One pass: no sector is read twice.
  ExtractOutcome ReadInto(const FoundFile& file, std::uint64_t limit,
                          std::vector<std::uint8_t>& bytes, const std::atomic<bool>* stop = nullptr,
                          std::uint64_t headBytes = 0,
                          const std::function<bool(std::span<const std::uint8_t>)>& enough = {});

  // The volume the extractor reads, for readers of the same run (FindReader).
  VolumeHandle& Volume() { return volume_; }

 private:
  using Create = std::function<OutputFile(std::uint64_t length)>;
  using Seen = std::function<void(std::span<const std::uint8_t>)>;

  ExtractOutcome Copy(const FoundFile& file, const Create& create, std::optional<OutputFile>& out,
                      const std::atomic<bool>* stop, const Seen& seen);
  void CompareWritten(const OutputFile& out, std::uint64_t length, const Seen& seen);
  ExtractOutcome NotOpened() const;
  // What of the find is copied: its copyLength within the volume open.
  std::uint64_t LengthOf(const FoundFile& file) const;
  // Reads the find's bytes from..upTo (clipped to its copy length) a run at a
  // time into the buffer and hands each run to take, which says false to give
  // up (WriteFailed). The volume must be open.
  template <typename Take>
  ExtractOutcome ReadRuns(const FoundFile& file, std::uint64_t from, std::uint64_t upTo,
                          const std::atomic<bool>* stop, Take&& take);

  VolumeHandle volume_;
  std::vector<std::uint8_t> buffer_;
};

// folder + stem + type, with stem "temp." or "temp1.": the temporary file of a type.
std::filesystem::path TemporaryPath(const TempFolder& folder, std::string_view stem,
                                    std::string_view type);

// The volume's sectors a find's copy reads, in file order, its sparse runs
// (read as zeros) left out.
std::vector<SectorRun> SectorsOfCopy(const FoundFile& file,
                                     std::optional<std::uint64_t> volumeBytes);

}  // namespace brindlewick
