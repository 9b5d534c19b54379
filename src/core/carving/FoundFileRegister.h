#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/OriginalFile.h"
#include "volume/Sector.h"

namespace brindlewick {

struct FoundFile {
  std::string name;  // prefix + running number + "." + type: "FoundFileJPG1.JPG"
  std::string type;  // "JPG"
  std::uint64_t startSector = 0;
  // With the deep check, the file's length in bytes when its structure told
  // where it ends; 0 when its end is not known (its type's maximum size then
  // bounds what is copied).
  std::uint64_t length = 0;
  // The file the volume's file system lists with its data starting at
  // startSector, when it lists one.
  std::optional<OriginalFile> original{};
  // With the deep check, where that file's data lies, in file order; empty:
  // in one run from startSector.
  std::vector<SectorRun> runs{};
  // The bytes its copy holds, fixed when it is recorded: its length when
  // known, else its type's maximum size, within the volume (CopyLength).
  // Extraction copies these, cut only at the end of the volume as it is then.
  std::uint64_t copyLength = 0;
};

// The sectors copied for a find without a known end: twice its type's
// maximum size in kilobytes, none for 0 or less.
std::uint64_t SectorCountForSize(std::int64_t maxSizeKb);

// length bytes of the find, cut at the volume's end when that is known: from
// its start sector, or, for a find with runs (which may lie anywhere), as a
// whole.
std::uint64_t WithinVolume(const FoundFile& file, std::uint64_t length,
                           std::optional<std::uint64_t> volumeBytes);

// The bytes copied for a find: its detected length, or else its maximum size,
// within the volume.
std::uint64_t CopyLength(const FoundFile& file, std::int64_t maxSizeKb,
                         std::optional<std::uint64_t> volumeBytes);

// The finds of one scan in discovery order, so start sectors rise and names are
// unique. The number of finds is the found counter that numbers the next name.
// Appended to by the scan only; read once the scan has ended.
class FoundFileRegister {
 public:
  void AppendFoundFile(std::string name, std::string type, std::uint64_t startSector,
                       std::uint64_t length = 0);
  void AppendFoundFile(FoundFile file) { files_.push_back(std::move(file)); }
  void ClearFoundFiles() { files_.clear(); }

  std::uint64_t FoundCount() const { return files_.size(); }
  const std::vector<FoundFile>& Files() const { return files_; }
  // The scan's own pass after its sector loop replaces what it learnt of a find.
  FoundFile& At(std::size_t index) { return files_.at(index); }

 private:
  std::vector<FoundFile> files_;
};

}  // namespace brindlewick
