/*
 * Keeps a compact list of files: Add appends each accepted file's name and folder text to one
 * string pool and its runs to one packed array, then stores a fixed-size record that points into
 * both. A folder is pooled once for each stretch of consecutive files that share it, which
 * lastFolder_ tracks. After the last Add, Seal sorts record numbers by first data sector so
 * AtFirstSector can binary-search them. Original and Runs rebuild a file from its record. Once a
 * limit is reached, full_ stays set and every later Add returns false.
 */
#include "filesystem/FileIndex.h"

#include <algorithm>
#include <limits>

namespace brindlewick {

// The part after the last '/', or the whole path when it has none.
std::string_view OriginalFile::Name() const {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

// Returns where text starts in names_; nothing separates pooled texts, so each record keeps its
// own length.
std::uint32_t FileIndex::Pool(std::string_view text) {
  const auto offset = static_cast<std::uint32_t>(names_.size());
  names_.append(text);
  return offset;
}

bool FileIndex::Add(const NewFile& file) {
  if (full_) return false;
  // Counts runs that hold sectors, up to kMaxRunsPerFile; empty runs are skipped and never count.
  std::size_t runCount = 0;
  for (const SectorRun& run : file.runs) {
    if (run.count == 0) continue;
    if (runCount == 0 && run.sparse) return false;  // no data sector to start a find
    if (++runCount == kMaxRunsPerFile) break;
  }
  if (runCount == 0 || file.size == 0) return false;
  // Names over 65535 bytes are cut so the length fits the 16-bit nameLength.
  const std::size_t nameLength =
      std::min<std::size_t>(file.name.size(), std::numeric_limits<std::uint16_t>::max());
  if (records_.size() >= kMaxFiles || runs_.size() + runCount > kMaxRuns ||
      names_.size() + nameLength + file.folder.size() > kMaxNameBytes) {
    full_ = true;
    return false;
  }

  // Files come folder by folder: a folder is stored once for all its files.
  if (folders_.empty() || file.folder != lastFolder_) {
    folders_.emplace_back(Pool(file.folder), static_cast<std::uint32_t>(file.folder.size()));
    lastFolder_ = file.folder;
  }
  Record record{};
  record.size = file.size;
  record.modified = file.modified.value_or(0);
  record.folder = static_cast<std::uint32_t>(folders_.size() - 1);
  record.nameOffset = Pool(file.name.substr(0, nameLength));
  // A name never holds the separator of the path it ends: a hostile "/" in
  // it would make another name of its last part.
  std::replace(names_.begin() + record.nameOffset, names_.end(), '/', '_');
  record.nameLength = static_cast<std::uint16_t>(nameLength);
  record.runOffset = static_cast<std::uint32_t>(runs_.size());
  record.runCount = static_cast<std::uint16_t>(runCount);
  record.flags = (file.deleted ? kDeleted : 0) | (file.modified ? kHasTime : 0);
  for (const SectorRun& run : file.runs) {
    // Copies exactly the runCount runs counted above, so the per-file limit holds here too.
    if (runs_.size() == record.runOffset + runCount) break;
    // Counts are clamped below kSparseBit so that bit only ever marks a sparse run.
    if (run.count != 0)
      runs_.push_back(
          {run.first, std::min(run.count, ~kSparseBit) | (run.sparse ? kSparseBit : 0)});
  }
  records_.push_back(record);
  return true;
}

std::uint64_t FileIndex::FirstSector(std::uint32_t record) const {
  return runs_[records_[record].runOffset].first;
}

// Orders by first sector, then live before deleted, then newest first, then record number.
// Example: two deleted files at sector 100, modified 50 and 80, put the one at 80 first. A file
// without a time stores 0, so it sorts after timed ones.
bool FileIndex::Before(std::uint32_t a, std::uint32_t b) const {
  const std::uint64_t sa = FirstSector(a), sb = FirstSector(b);
  if (sa != sb) return sa < sb;
  const Record &ra = records_[a], &rb = records_[b];
  const bool deletedA = ra.flags & kDeleted, deletedB = rb.flags & kDeleted;
  if (deletedA != deletedB) return !deletedA;
  if (ra.modified != rb.modified) return ra.modified > rb.modified;
  return a < b;
}

void FileIndex::Seal() {
  byFirstSector_.resize(records_.size());
  for (std::uint32_t i = 0; i < byFirstSector_.size(); ++i) byFirstSector_[i] = i;
  std::sort(byFirstSector_.begin(), byFirstSector_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
  names_.shrink_to_fit();
  runs_.shrink_to_fit();
  records_.shrink_to_fit();
  // lastFolder_ only serves Add's folder grouping; no Add is expected after Seal.
  lastFolder_.clear();
}

// Binary search over byFirstSector_: the first record not below sector is, by Before, the
// preferred file there.
std::optional<std::size_t> FileIndex::AtFirstSector(std::uint64_t sector) const {
  const auto at =
      std::partition_point(byFirstSector_.begin(), byFirstSector_.end(),
                           [&](std::uint32_t record) { return FirstSector(record) < sector; });
  if (at == byFirstSector_.end() || FirstSector(*at) != sector) return std::nullopt;
  return *at;
}

OriginalFile FileIndex::Original(std::size_t entry) const {
  // at() throws std::out_of_range for an entry past the last record.
  const Record& record = records_.at(entry);
  const auto [folderOffset, folderLength] = folders_[record.folder];
  OriginalFile file;
  file.path.reserve(folderLength + record.nameLength);
  file.path.append(names_, folderOffset, folderLength);
  file.path.append(names_, record.nameOffset, record.nameLength);
  file.size = record.size;
  if (record.flags & kHasTime) file.modified = record.modified;
  file.deleted = record.flags & kDeleted;
  return file;
}

std::vector<SectorRun> FileIndex::Runs(std::size_t entry) const {
  const Record& record = records_.at(entry);
  std::vector<SectorRun> runs;
  runs.reserve(record.runCount);
  for (std::size_t i = record.runOffset; i < record.runOffset + record.runCount; ++i)
    runs.push_back(
        {runs_[i].first, runs_[i].count & ~kSparseBit, (runs_[i].count & kSparseBit) != 0});
  return runs;
}

// Visits in record order, not sector order, with the counts as stored.
void FileIndex::ForEachLiveRun(const std::function<void(const SectorRun&)>& visit) const {
  for (const Record& record : records_) {
    if (record.flags & kDeleted) continue;
    for (std::size_t i = record.runOffset; i < record.runOffset + record.runCount; ++i) {
      if (!(runs_[i].count & kSparseBit)) visit({runs_[i].first, runs_[i].count, false});
    }
  }
}

}  // namespace brindlewick
