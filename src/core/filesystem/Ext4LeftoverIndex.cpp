/*
 * Rebuilds old ext4 files for the file index from the pieces the sector scan found: inodes, extent
 * leaves, directory entries and ".." links. For each inode-table area, Ext4Resolver builds lookups
 * by inode number, leaf sector and named inode, plus a sorted list of which folder owns each
 * directory block. Run then pairs each file inode with an entry naming it, turns its extents into
 * sector runs and its folder chain into a path, and adds it. Each area is resolved on its own and
 * sees only the entries inside its range.
 */
#include "filesystem/Ext4LeftoverIndex.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindlewick {

namespace {

constexpr std::uint64_t kRootInode = 2;
// Bounds how many folders FolderPath climbs.
constexpr int kMaxDepth = 32;
// Folders' extents looked up by block: hostile inodes pointing at the same
// leaves over and over must not make millions of them.
constexpr std::size_t kMaxFolderRuns = std::size_t{1} << 22;

class Ext4Resolver {
 public:
  Ext4Resolver(const LeftoverEntries& found, const ExtInodeTables& tables,
               std::uint64_t totalSectors)
      : found_(found),
        tables_(tables),
        blockSectors_(tables.blockSize / kSectorSize),
        end_(std::min(tables.endSector, totalSectors)) {
    for (std::size_t i = 0; i < found.Ext4Inodes().size(); ++i) {
      const Ext4InodeRecord& inode = found.Ext4Inodes()[i];
      // Inodes that InodeAt gives no number for are left out; for a number seen twice, the first
      // inode read is kept.
      if (const auto number = tables.InodeAt(inode.sector, inode.offset))
        inodes_.try_emplace(*number, i);
    }
    for (std::size_t i = 0; i < found.Ext4Leaves().size(); ++i)
      leaves_.try_emplace(found.Ext4Leaves()[i].sector, i);
    for (const Ext4DirLink& link : found.Ext4Links())
      parents_.try_emplace(link.folder, link.parent);
    MapFolderBlocks();
    for (std::size_t i = 0; i < found.Entries().size(); ++i) {
      const LeftoverEntry& entry = found.Entries()[i];
      if (entry.kind != LeftoverKind::Ext4 || !Inside(entry.sector)) continue;
      // Entries are keyed by the inode number they name, which the directory reader stores in
      // firstCluster.
      auto& names = entry.Has(LeftoverEntry::kFolder) ? folderNames_ : fileNames_;
      // An entry whose folder is known names its inode before one whose is not.
      const auto [at, inserted] = names.try_emplace(entry.firstCluster, i);
      if (!inserted && FolderOf(found.Entries()[at->second]) == 0 && FolderOf(entry) != 0)
        at->second = i;
    }
  }

  void Run(LeftoverIndex& index) {
    // entry indexes found.Entries(), folder is the inode FolderOf gives (0 when unknown), and
    // inode indexes found.Ext4Inodes().
    struct Candidate {
      std::size_t entry;
      std::uint64_t folder;
      std::size_t inode;
    };
    std::vector<Candidate> files;
    for (const auto& [number, i] : inodes_) {
      // Folder inodes serve only to build paths.
      if (found_.Ext4Inodes()[i].Has(Ext4InodeRecord::kFolder)) continue;
      const auto name = fileNames_.find(number);
      if (name == fileNames_.end()) continue;
      files.push_back({name->second, FolderOf(found_.Entries()[name->second]), i});
    }
    // By folder (the index keeps a folder's path once), then in the order read.
    std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
      return a.folder != b.folder ? a.folder < b.folder : a.entry < b.entry;
    });
    std::vector<SectorRun> runs;
    for (const Candidate& file : files) {
      const Ext4InodeRecord& inode = found_.Ext4Inodes()[file.inode];
      // A file whose extents cannot be placed inside the area is left out.
      if (!SectorRunsOf(inode, runs)) continue;
      const std::string folder = FolderPath(file.folder);
      FileIndex::NewFile record;
      record.folder = folder;
      record.name = found_.Name(found_.Entries()[file.entry]);
      record.size = inode.size;
      if (inode.Has(Ext4InodeRecord::kHasTime)) record.modified = inode.modified;
      // Every file found this way is added as deleted.
      record.deleted = true;
      record.runs = runs;
      if (!index.Add(record, true)) break;
    }
  }

 private:
  bool Inside(std::uint64_t sector) const { return sector >= tables_.firstSector && sector < end_; }
  std::uint64_t BlockOf(std::uint64_t sector) const {
    // Blocks count from the area's first sector: with 8 sectors a block, firstSector + 17 is block
    // 2.
    return (sector - tables_.firstSector) / blockSectors_;
  }

  // The inode's data as blocks: its extents, or those of the leaves its
  // index points at. False where a leaf was not read whole or the logical
  // blocks do not follow.
  bool BlockRunsOf(const Ext4InodeRecord& inode, std::vector<ClusterRun>& blocks) const {
    blocks.clear();
    const auto own = found_.Ext4Runs(inode.runOffset, inode.runCount);
    if (!inode.Has(Ext4InodeRecord::kIndexed)) {
      blocks.assign(own.begin(), own.end());
      return true;
    }
    std::uint64_t logical = 0;
    for (const ClusterRun& pointer : own) {
      // The leaf's first logical block is in the pointer's count.
      if (pointer.first > (end_ - tables_.firstSector) / blockSectors_) return false;
      const auto at = leaves_.find(tables_.firstSector + pointer.first * blockSectors_);
      if (at == leaves_.end()) return false;
      const Ext4ExtentLeaf& leaf = found_.Ext4Leaves()[at->second];
      // The leaf must be whole, start where the index says, not fall before blocks already placed,
      // and keep the file within the run limit.
      if (leaf.partial || leaf.logicalStart != pointer.count || leaf.logicalStart < logical ||
          blocks.size() + leaf.runCount > FileIndex::kMaxRunsPerFile)
        return false;
      // A gap before the leaf becomes a hole, a sparse run.
      if (leaf.logicalStart > logical) blocks.push_back({0, leaf.logicalStart - logical, true});
      for (const ClusterRun& run : found_.Ext4Runs(leaf.runOffset, leaf.runCount)) {
        blocks.push_back(run);
        logical += run.count;
      }
      logical = std::max(logical, leaf.logicalStart);
    }
    return true;
  }

  bool SectorRunsOf(const Ext4InodeRecord& inode, std::vector<SectorRun>& runs) const {
    runs.clear();
    std::vector<ClusterRun> blocks;
    if (!BlockRunsOf(inode, blocks)) return false;
    const std::uint64_t blocksInside = (end_ - tables_.firstSector) / blockSectors_;
    std::uint64_t covered = 0;
    for (const ClusterRun& run : blocks) {
      // run.count is checked first so blocksInside - run.count cannot wrap; a data run must end
      // inside the area.
      if (run.count > blocksInside || (!run.sparse && run.first > blocksInside - run.count))
        return false;
      runs.push_back({run.sparse ? 0 : tables_.firstSector + run.first * blockSectors_,
                      run.count * blockSectors_, run.sparse});
      covered += run.count * tables_.blockSize;
    }
    // The runs must cover the size: a 10000-byte file in 4096-byte blocks needs 3 blocks, 12288
    // bytes.
    return !runs.empty() && covered >= inode.size;
  }

  // Which folder's blocks hold which block, from the folders' inodes.
  void MapFolderBlocks() {
    std::vector<ClusterRun> blocks;
    for (const auto& [number, i] : inodes_) {
      const Ext4InodeRecord& inode = found_.Ext4Inodes()[i];
      if (!inode.Has(Ext4InodeRecord::kFolder) || !BlockRunsOf(inode, blocks)) continue;
      // Holes own no blocks; the cap bounds the list however many inodes point at the same leaves.
      for (const ClusterRun& run : blocks)
        if (!run.sparse && folderBlocks_.size() < kMaxFolderRuns)
          folderBlocks_.push_back({run.first, run.count, number});
    }
    std::sort(folderBlocks_.begin(), folderBlocks_.end(),
              [](const FolderBlocks& a, const FolderBlocks& b) { return a.first < b.first; });
  }

  // The inode of the folder an entry was read in: the "." of its block, else
  // the folder whose extents hold the block; 0 when neither tells.
  std::uint64_t FolderOf(const LeftoverEntry& entry) const {
    // The entry's parent is used when the "." that set it lies in the same block as the entry.
    if (entry.parent != 0 && Inside(entry.runStart) &&
        BlockOf(entry.runStart) == BlockOf(entry.sector))
      return entry.parent;
    const std::uint64_t block = BlockOf(entry.sector);
    // Finds the last run starting at or before the block and checks the block lies within it: a
    // run at 100 of 8 blocks holds 107 but not 108.
    auto after =
        std::upper_bound(folderBlocks_.begin(), folderBlocks_.end(), block,
                         [](std::uint64_t b, const FolderBlocks& f) { return b < f.first; });
    if (after == folderBlocks_.begin()) return 0;
    --after;
    return block - after->first < after->count ? after->folder : 0;
  }

  // The folders from the outermost one whose name is known, as "DCIM/100GOPRO/".
  std::string FolderPath(std::uint64_t folder) {
    if (const auto known = paths_.find(folder); known != paths_.end()) return known->second;
    std::vector<std::size_t> chain;  // entries naming the folders, innermost first
    std::vector<std::uint64_t> seen;
    // Climbs until 0, the root (inode 2), a folder with no known name, a repeat, or 32 levels.
    for (std::uint64_t f = folder; f != 0 && f != kRootInode && chain.size() < kMaxDepth;) {
      if (std::find(seen.begin(), seen.end(), f) != seen.end()) break;  // a loop
      seen.push_back(f);
      const auto name = folderNames_.find(f);
      if (name == folderNames_.end()) break;
      chain.push_back(name->second);
      const auto parent = parents_.find(f);
      // The parent comes from ".." where it was seen, else from where the folder's own entry was
      // found.
      f = parent != parents_.end() ? parent->second : FolderOf(found_.Entries()[name->second]);
    }
    std::string path;
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
      path += found_.Name(found_.Entries()[*e]);
      // Each name gets a trailing "/", so folder 0, the root or a folder with no known name gives
      // an empty path.
      path += '/';
    }
    paths_.emplace(folder, path);
    return path;
  }

  // A run of directory blocks, numbered from the area's first sector, and the folder inode whose
  // extents hold it.
  struct FolderBlocks {
    std::uint64_t first;
    std::uint64_t count;
    std::uint64_t folder;
  };

  const LeftoverEntries& found_;
  const ExtInodeTables& tables_;
  std::uint64_t blockSectors_;
  std::uint64_t end_;
  std::unordered_map<std::uint64_t, std::size_t> inodes_;  // by number
  std::unordered_map<std::uint64_t, std::size_t> leaves_;  // by sector
  std::unordered_map<std::uint64_t, std::uint64_t> parents_;
  std::unordered_map<std::uint64_t, std::size_t> fileNames_, folderNames_;  // entries by inode
  std::vector<FolderBlocks> folderBlocks_;
  std::unordered_map<std::uint64_t, std::string> paths_;
};

}  // namespace

void AddExt4Files(const LeftoverEntries& found, std::span<const ExtInodeTables> tables,
                  std::uint64_t totalSectors, LeftoverIndex& index) {
  for (const ExtInodeTables& area : tables) {
    // Skips an area whose block is smaller than a sector, which would make blockSectors_ zero, or
    // which starts at or past its clipped end.
    if (area.blockSize < kSectorSize || area.firstSector >= std::min(area.endSector, totalSectors))
      continue;
    Ext4Resolver(found, area, totalSectors).Run(index);
  }
}

}  // namespace brindlewick
