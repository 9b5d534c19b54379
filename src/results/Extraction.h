#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "carving/FoundFileRegister.h"
#include "platform/OutputFile.h"
#include "platform/TempFolder.h"
#include "volume/SectorReader.h"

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
  std::uint64_t unreadableSectors = 0;  // written as 512 zero bytes each
  std::uint64_t bytesWritten = 0;
};

// The sectors copied for a find: twice its maximum size in kilobytes, none for 0 or less.
std::uint64_t SectorCountForSize(std::int64_t maxSizeKb);

// Copies found files of one drive into files. A found file has no detected end:
// it is the run of whole sectors from its start sector that is as long as its
// type's maximum size, whatever lies there. Sectors that cannot be read (or lie
// past the end of the volume) are written as zeros, so the file keeps its length.
// One extractor serves a run of extractions with one read buffer.
// With cutAtEnd (the deep check), a file whose end its structure tells is
// copied up to that end, never more than the maximum size.
class Extractor {
 public:
  Extractor(VolumeSource& volumes, std::string driveLetter, bool cutAtEnd = false);

  // The stop flag, when given, is tested before every run of sectors read.
  ExtractOutcome Extract(const FoundFile& file, std::int64_t maxSizeKb,
                         const std::filesystem::path& destination, ExistingFile existing,
                         const std::atomic<bool>* stop = nullptr);

 private:
  SectorReader reader_;
  std::string driveLetter_;
  bool cutAtEnd_;
  std::vector<std::uint8_t> buffer_;
};

// folder + stem + type, with stem "temp." or "temp1.": the temporary file of a type.
std::filesystem::path TemporaryPath(const TempFolder& folder, std::string_view stem,
                                    std::string_view type);

}  // namespace brindlewick
