#include "filesystem/LeftoverEntries.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "filesystem/ExfatDirectory.h"
#include "filesystem/Ext4Directory.h"
#include "filesystem/Ext4Inode.h"
#include "filesystem/FatDirectory.h"
#include "filesystem/NtfsRecord.h"

namespace brindlewick {

void LeftoverEntries::TestCandidate(SectorView sector, std::uint64_t number) {
  if (full_) return;
  if (head_ && number != head_->sector + 1) SetAsideHead();
  if (number == recordNext_) {
    recordNext_ = ~std::uint64_t{0};
    std::memcpy(window_.data() + kSectorSize, sector.data(), kSectorSize);
    ReadNtfsRecord(window_, number - 1, *this);
    return;
  }
  LeftoverKind kind;
  if (IsExfatDirectorySector(sector)) {
    kind = LeftoverKind::Exfat;
  } else if (IsFatDirectorySector(sector)) {
    kind = LeftoverKind::Fat;
  } else {
    if (head_) SetAsideHead();
    // An NTFS record spans two sectors: it is read with the next one.
    if (OpensNtfsRecord(sector)) {
      std::memcpy(window_.data(), sector.data(), kSectorSize);
      recordNext_ = number + 1;
      previous_.reset();
    }
    return;
  }

  const bool withPrevious = previous_ && *previous_ + 1 == number && previousKind_ == kind;
  const std::optional<FatDotEntry> dots =
      kind == LeftoverKind::Fat ? FatDotsOf(sector, number) : std::nullopt;
  // A folder's sectors follow one another within a cluster, and often from
  // cluster to cluster; a "." entry opens another folder.
  if (!withPrevious || dots) runStart_ = number;
  if (dots) AddDot(*dots);
  Remember(sector, number, kind, withPrevious);
  if (kind == LeftoverKind::Fat) {
    if (head_) SetAsideHead();
    ReadFatEntries(window_, withPrevious, number, runStart_, *this);
    return;
  }
  // The entries this sector opens with end the set the one before left cut,
  // when they are as many as it lacks; else one cut where its folder's
  // previous cluster ended, and the one before is set aside.
  const std::optional<ExfatSetPart> tail = ExfatSetTail(sector, number);
  const bool continuesHead =
      withPrevious && head_ && tail && head_->entries + tail->entries == 1u + head_->bytes[1];
  if (head_ && !continuesHead) SetAsideHead();
  head_.reset();
  ReadExfatSets(window_, withPrevious, number, runStart_, *this);
  if (tail && !continuesHead) JoinTail(*tail);
  head_ = ExfatSetHead(window_, number, runStart_);
}

void LeftoverEntries::TestExt4(SectorView sector, std::uint64_t number) {
  const bool continued = number == ext4Directory_.Next();
  // Its next sector was not read, or no more entries are taken.
  if (!continued || full_) ext4Directory_.active = false;
  // A block that broke here may have been no block: this sector may open one.
  if (!full_ && (!continued || !ContinueExt4Directory(ext4Directory_, sector, number, *this)) &&
      OpensExt4DirectoryBlock(sector)) {
    ext4Directory_.active = false;
    ContinueExt4Directory(ext4Directory_, sector, number, *this);
  }
  ReadExt4Inodes(sector, number, *this);
  ReadExt4ExtentLeaf(sector, number, *this);
}

void LeftoverEntries::SetAsideHead() {
  for (auto tail = tails_.begin(); tail != tails_.end(); ++tail) {
    if (JoinExfatSet(*head_, *tail, *this)) {
      tails_.erase(tail);
      head_.reset();
      return;
    }
  }
  if (heads_.size() < kMaxSetParts) heads_.push_back(*head_);
  head_.reset();
}

void LeftoverEntries::JoinTail(const ExfatSetPart& tail) {
  for (auto head = heads_.begin(); head != heads_.end(); ++head) {
    if (JoinExfatSet(*head, tail, *this)) {
      heads_.erase(head);
      return;
    }
  }
  if (tails_.size() < kMaxSetParts) tails_.push_back(tail);
}

void LeftoverEntries::Remember(SectorView sector, std::uint64_t number, LeftoverKind kind,
                               bool keepPrevious) {
  if (keepPrevious) std::memcpy(window_.data(), window_.data() + kSectorSize, kSectorSize);
  std::memcpy(window_.data() + kSectorSize, sector.data(), kSectorSize);
  previous_ = number;
  previousKind_ = kind;
}

bool LeftoverEntries::Add(LeftoverEntry entry, std::string_view name,
                          const std::vector<ClusterRun>& runs) {
  if (full_) return false;
  const std::size_t length =
      std::min<std::size_t>(name.size(), std::numeric_limits<std::uint16_t>::max());
  if (entries_.size() >= kMaxEntries || names_.size() + length > kMaxNameBytes ||
      runs_.size() + runs.size() > kMaxRuns ||
      runs.size() > std::numeric_limits<std::uint16_t>::max()) {
    full_ = true;
    return false;
  }
  entry.nameOffset = static_cast<std::uint32_t>(names_.size());
  entry.nameLength = static_cast<std::uint16_t>(length);
  names_.append(name.substr(0, length));
  entry.runOffset = static_cast<std::uint32_t>(runs_.size());
  entry.runCount = static_cast<std::uint16_t>(runs.size());
  runs_.insert(runs_.end(), runs.begin(), runs.end());
  entries_.push_back(entry);
  return true;
}

void LeftoverEntries::AddDot(const FatDotEntry& dot) {
  if (dots_.size() < kMaxDots) dots_.push_back(dot);
}

namespace {

// Appends record with its runs in pool, within both limits.
template <class Record>
void AddWithRuns(std::vector<Record>& records, Record record, std::span<const ClusterRun> runs,
                 std::vector<ClusterRun>& pool) {
  if (records.size() >= LeftoverEntries::kMaxEntries ||
      pool.size() + runs.size() > LeftoverEntries::kMaxRuns)
    return;
  record.runOffset = static_cast<std::uint32_t>(pool.size());
  record.runCount = static_cast<std::uint16_t>(runs.size());
  pool.insert(pool.end(), runs.begin(), runs.end());
  records.push_back(record);
}

}  // namespace

void LeftoverEntries::AddExt4Inode(Ext4InodeRecord inode, std::span<const ClusterRun> runs) {
  AddWithRuns(ext4Inodes_, inode, runs, ext4Runs_);
}

void LeftoverEntries::AddExt4Leaf(Ext4ExtentLeaf leaf, std::span<const ClusterRun> runs) {
  AddWithRuns(ext4Leaves_, leaf, runs, ext4Runs_);
}

void LeftoverEntries::AddExt4Link(const Ext4DirLink& link) {
  if (ext4Links_.size() < kMaxDots) ext4Links_.push_back(link);
}

std::vector<ClusterRun> LeftoverEntries::Runs(const LeftoverEntry& entry) const {
  const auto first = runs_.begin() + entry.runOffset;
  return {first, first + entry.runCount};
}

}  // namespace brindlewick
