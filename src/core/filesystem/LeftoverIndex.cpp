#include "filesystem/LeftoverIndex.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "filesystem/Ext4LeftoverIndex.h"

namespace brindlewick {

namespace {

constexpr std::uint32_t kRoot = 0xFFFFFFFE, kUnknown = 0xFFFFFFFF;
constexpr int kMaxDepth = 32;
// Steps back over files, and folders' later clusters, when a folder's later
// cluster is told by the files written before it.
constexpr int kMaxGuesses = 8;
// An exFAT folder's clusters are looked up one by one: a hostile length must
// not make millions of them.
constexpr std::uint64_t kMaxFolderClusters = 4096;
constexpr std::uint64_t kNtfsRootRecord = 5;

// Whether an area's clusters are numbered as the entry's file system numbers
// them. An area inferred from where finds start ("") tells a grid, not where
// cluster 2 lies.
bool Fits(LeftoverKind kind, const std::string& fileSystem) {
  switch (kind) {
    case LeftoverKind::Fat:
      return fileSystem.rfind("fat", 0) == 0;
    case LeftoverKind::Exfat:
      return fileSystem == "exfat";
    case LeftoverKind::Ntfs:
      return fileSystem == "ntfs";
    case LeftoverKind::Ext4:
      return false;  // numbered by inode, not by cluster: AddExt4Files
  }
  return false;
}

std::uint64_t Sectors(std::uint64_t bytes) {
  return bytes / kSectorSize + (bytes % kSectorSize != 0);
}

class Resolver {
 public:
  Resolver(const LeftoverEntries& found, const ClusterGeometry& geometry,
           std::uint64_t totalSectors)
      : found_(found), entries_(found.Entries()), areas_(geometry.Areas()), total_(totalSectors) {
    const bool anyFat = std::any_of(entries_.begin(), entries_.end(), [](const LeftoverEntry& e) {
      return e.kind == LeftoverKind::Fat;
    });
    if (anyFat) {
      if (auto inferred = InferFatArea(found.Dots(), totalSectors)) inferred_ = *inferred;
      for (ClusterArea& area : areas_) RegridByDots(area);
    }
    areaOf_.resize(entries_.size(), -1);
    for (std::size_t i = 0; i < entries_.size(); ++i) areaOf_[i] = AreaIndexOf(entries_[i]);
    MapFolders();
  }

  // The files, not yet sealed.
  LeftoverIndex Run() {
    struct Candidate {
      std::uint32_t entry;
      std::uint32_t folder;
    };
    std::vector<Candidate> files;
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].Has(LeftoverEntry::kFolder) || areaOf_[i] < 0) continue;
      files.push_back({i, FolderOf(i)});
    }
    // Files of one folder together: the index keeps a folder's path once.
    std::stable_sort(files.begin(), files.end(),
                     [](const Candidate& a, const Candidate& b) { return a.folder < b.folder; });
    LeftoverIndex index;
    std::vector<SectorRun> runs;
    for (const Candidate& file : files) {
      const LeftoverEntry& entry = entries_[file.entry];
      bool exact = false;
      if (!RunsOf(file.entry, runs, exact)) continue;
      FileIndex::NewFile record;
      record.folder = FolderPath(file.folder);
      record.name = found_.Name(entry);
      record.size = entry.size;
      if (entry.Has(LeftoverEntry::kHasTime)) record.modified = entry.modified;
      record.deleted = true;
      record.runs = runs;
      if (!index.Add(record, exact)) break;
    }
    return index;
  }

 private:
  // A FAT area formatted again with another cluster size: the boot sector
  // tells the new grid, the old folders' "." entries the one their entries
  // were written on.
  void RegridByDots(ClusterArea& area) const {
    if (!Fits(LeftoverKind::Fat, area.fileSystem)) return;
    std::vector<FatDotEntry> inside;
    std::size_t agree = 0;
    for (const FatDotEntry& dot : found_.Dots()) {
      if (dot.sector < area.clusterStart || dot.sector >= area.endSector) continue;
      inside.push_back(dot);
      agree += ClusterOf(area, dot.sector) == dot.cluster &&
               (dot.sector - area.clusterStart) % area.sectorsPerCluster == 0;
    }
    if (2 * agree > inside.size()) return;
    const auto old = InferFatArea(inside, area.endSector);
    if (!old || old->clusterStart < area.firstSector) return;
    area.clusterStart = old->clusterStart;
    area.sectorsPerCluster = old->sectorsPerCluster;
  }

  const ClusterArea& Area(int index) const {
    return index < static_cast<int>(areas_.size()) ? areas_[index] : *inferred_;
  }

  int AreaIndexOf(const LeftoverEntry& entry) const {
    for (std::size_t a = 0; a < areas_.size(); ++a) {
      const ClusterArea& area = areas_[a];
      if (entry.sector >= area.firstSector && entry.sector < area.endSector &&
          area.sectorsPerCluster != 0 && Fits(entry.kind, area.fileSystem))
        return static_cast<int>(a);
    }
    if (inferred_ && entry.kind == LeftoverKind::Fat && entry.sector >= inferred_->firstSector &&
        entry.sector < inferred_->endSector)
      return static_cast<int>(areas_.size());
    return -1;
  }

  // The volume sector where cluster starts, when it lies in the area.
  std::optional<std::uint64_t> ClusterSector(const ClusterArea& area, LeftoverKind kind,
                                             std::uint64_t cluster) const {
    const std::uint64_t base = kind == LeftoverKind::Ntfs ? area.firstSector : area.clusterStart;
    const std::uint64_t first = kind == LeftoverKind::Ntfs ? 0 : 2;
    if (cluster < first || base >= area.endSector) return std::nullopt;
    const std::uint64_t index = cluster - first;
    if (index >= (area.endSector - base) / area.sectorsPerCluster + 1) return std::nullopt;
    const std::uint64_t sector = base + index * area.sectorsPerCluster;
    if (sector >= area.endSector) return std::nullopt;
    return sector;
  }

  // The cluster a FAT or exFAT sector lies in; none in the sectors before
  // the clusters (FAT12 and FAT16 keep their root folder there).
  static std::optional<std::uint64_t> ClusterOf(const ClusterArea& area, std::uint64_t sector) {
    if (sector < area.clusterStart) return std::nullopt;
    return (sector - area.clusterStart) / area.sectorsPerCluster + 2;
  }

  static std::uint64_t Key(int area, std::uint64_t cluster) {
    return static_cast<std::uint64_t>(area) << 48 | (cluster & ((std::uint64_t{1} << 48) - 1));
  }

  void MapFolders() {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      const LeftoverEntry& entry = entries_[i];
      if (areaOf_[i] < 0) continue;
      const ClusterArea& area = Area(areaOf_[i]);
      if (!entry.Has(LeftoverEntry::kFolder)) {
        if (entry.kind != LeftoverKind::Ntfs && entry.size > 0) {
          const std::uint64_t clusters =
              (Sectors(entry.size) + area.sectorsPerCluster - 1) / area.sectorsPerCluster;
          filesEndingAt_.try_emplace(Key(areaOf_[i], entry.firstCluster + clusters - 1), i);
        }
        continue;
      }
      if (entry.kind == LeftoverKind::Ntfs) {
        Claim(Key(areaOf_[i], entry.firstCluster), i);
        continue;
      }
      if (!ClusterSector(area, entry.kind, entry.firstCluster)) continue;
      std::uint64_t clusters = 1;
      if (entry.Has(LeftoverEntry::kContiguous))
        clusters = std::clamp<std::uint64_t>(Sectors(entry.size) / area.sectorsPerCluster, 1,
                                             kMaxFolderClusters);
      for (std::uint64_t c = 0; c < clusters; ++c)
        Claim(Key(areaOf_[i], entry.firstCluster + c), i);
    }
  }

  // A live entry names a folder before a deleted one, an earlier one before a
  // later one.
  void Claim(std::uint64_t key, std::uint32_t entry) {
    const auto [at, inserted] = folders_.try_emplace(key, entry);
    if (!inserted && entries_[at->second].Has(LeftoverEntry::kDeleted) &&
        !entries_[entry].Has(LeftoverEntry::kDeleted))
      at->second = entry;
  }

  std::uint32_t Lookup(int area, std::uint64_t cluster) const {
    const auto at = folders_.find(Key(area, cluster));
    return at == folders_.end() ? kUnknown : at->second;
  }

  // The folder entry of the folder the entry was read in: kRoot for a root
  // folder, kUnknown when no entry names it.
  std::uint32_t FolderOf(std::uint32_t i, int depth = 0) const {
    const LeftoverEntry& entry = entries_[i];
    const int a = areaOf_[i];
    if (entry.kind == LeftoverKind::Ntfs)
      return entry.parent == kNtfsRootRecord ? kRoot : Lookup(a, entry.parent);
    const ClusterArea& area = Area(a);
    const auto cluster = ClusterOf(area, entry.sector);
    if (!cluster) return kRoot;
    if (const std::uint32_t folder = Lookup(a, *cluster); folder != kUnknown) return folder;
    // A folder's later clusters have no "." of their own. Where they follow
    // its first one, the sectors read in a row tell whose they are.
    const auto runCluster = ClusterOf(area, entry.runStart);
    if (!runCluster) return kUnknown;
    if (const std::uint32_t folder = Lookup(a, *runCluster); folder != kUnknown) return folder;
    // Else the folder grew when a file was added to it, and took the next
    // free cluster: mostly the one after the data of the file written in it
    // last, or, where the data was written before the entry, after that of
    // the file before it. A camera fills one folder at a time.
    if (depth >= kMaxGuesses) return kUnknown;
    const auto [known, inserted] = continuations_.try_emplace(Key(a, *runCluster), kUnknown);
    if (!inserted) return known->second;
    std::uint64_t next = *runCluster;
    for (int step = 0; step < kMaxGuesses; ++step) {
      const auto before = filesEndingAt_.find(Key(a, next - 1));
      if (before == filesEndingAt_.end()) break;
      const LeftoverEntry& previous = entries_[before->second];
      if (ClusterOf(area, previous.runStart) != runCluster) {
        const std::uint32_t folder = FolderOf(before->second, depth + 1);
        continuations_[Key(a, *runCluster)] = folder;
        return folder;
      }
      next = previous.firstCluster;
    }
    return kUnknown;
  }

  const std::string& FolderPath(std::uint32_t folder) {
    static const std::string kNone;
    if (folder == kRoot || folder == kUnknown) return kNone;
    const auto [at, inserted] = paths_.try_emplace(folder);
    if (!inserted) return at->second;
    std::vector<std::uint32_t> chain;
    for (std::uint32_t f = folder; f != kRoot && f != kUnknown && chain.size() < kMaxDepth;
         f = FolderOf(f)) {
      if (std::find(chain.begin(), chain.end(), f) != chain.end()) break;  // a loop
      chain.push_back(f);
    }
    std::string path;
    for (auto f = chain.rbegin(); f != chain.rend(); ++f) {
      const std::string_view name = found_.Name(entries_[*f]);
      const std::size_t from = path.size();
      path += name == "." || name == ".." ? std::string_view() : name;
      if (path.size() == from) path += '_';
      std::replace(path.begin() + static_cast<std::ptrdiff_t>(from), path.end(), '/', '_');
      path += '/';
    }
    at->second = std::move(path);
    return at->second;
  }

  // The file's data as volume sectors; false when it does not lie in its area.
  bool RunsOf(std::uint32_t i, std::vector<SectorRun>& runs, bool& exact) const {
    runs.clear();
    const LeftoverEntry& entry = entries_[i];
    const ClusterArea& area = Area(areaOf_[i]);
    const std::uint64_t end = std::min(area.endSector, total_);
    if (entry.kind == LeftoverKind::Ntfs) {
      std::uint64_t sectors = 0;
      for (const ClusterRun& run : found_.Runs(entry)) {
        if (run.count > (end - area.firstSector) / area.sectorsPerCluster) return false;
        const std::uint64_t count = run.count * area.sectorsPerCluster;
        if (run.sparse) {
          runs.push_back({0, count, true});
        } else {
          const auto first = ClusterSector(area, entry.kind, run.first);
          if (!first || count > end - *first) return false;
          runs.push_back({*first, count, false});
        }
        sectors += count;
      }
      exact = true;
      return !runs.empty() && !runs.front().sparse && sectors >= Sectors(entry.size);
    }
    const auto first = ClusterSector(area, entry.kind, entry.firstCluster);
    if (!first || *first >= end || Sectors(entry.size) > end - *first) return false;
    runs.push_back({*first, Sectors(entry.size), false});
    exact = entry.kind == LeftoverKind::Exfat && entry.Has(LeftoverEntry::kContiguous);
    return true;
  }

  const LeftoverEntries& found_;
  const std::vector<LeftoverEntry>& entries_;
  std::vector<ClusterArea> areas_;
  std::optional<ClusterArea> inferred_;
  std::uint64_t total_;
  std::vector<int> areaOf_;
  std::unordered_map<std::uint64_t, std::uint32_t> folders_;
  // FAT and exFAT files by the cluster their data ends in, as one run.
  std::unordered_map<std::uint64_t, std::uint32_t> filesEndingAt_;
  // The folder each later cluster was found to be of, by its first cluster.
  mutable std::unordered_map<std::uint64_t, std::uint32_t> continuations_;
  std::unordered_map<std::uint32_t, std::string> paths_;
};

}  // namespace

LeftoverIndex IndexLeftoverEntries(const LeftoverEntries& found, const ClusterGeometry& geometry,
                                   std::uint64_t totalSectors,
                                   std::span<const ExtInodeTables> ext4) {
  LeftoverIndex index = Resolver(found, geometry, totalSectors).Run();
  if (!index.files.IsFull()) AddExt4Files(found, ext4, totalSectors, index);
  index.files.Seal();
  return index;
}

std::optional<ClusterArea> InferFatArea(std::span<const FatDotEntry> dots,
                                        std::uint64_t totalSectors) {
  // Each pair of folders a cluster apart or more tells a cluster size and
  // where cluster 2 lies; the grid most pairs of neighbours tell wins.
  std::vector<FatDotEntry> sorted(dots.begin(), dots.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const FatDotEntry& a, const FatDotEntry& b) { return a.sector < b.sector; });
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> votes;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const FatDotEntry &a = sorted[i - 1], &b = sorted[i];
    if (b.cluster <= a.cluster) continue;
    const std::uint64_t sectors = b.sector - a.sector, clusters = b.cluster - a.cluster;
    if (sectors % clusters != 0) continue;
    const std::uint64_t size = sectors / clusters;
    if (size == 0 || size > 256 || (size & (size - 1)) != 0) continue;
    if (std::uint64_t{a.cluster - 2} * size > a.sector) continue;
    ++votes[{size, a.sector - std::uint64_t{a.cluster - 2} * size}];
  }
  if (votes.empty()) return std::nullopt;
  const auto best = std::max_element(
      votes.begin(), votes.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  const auto [size, start] = best->first;
  std::size_t agree = 0;
  for (const FatDotEntry& dot : sorted)
    agree += dot.sector >= start && dot.sector - start == std::uint64_t{dot.cluster - 2} * size;
  if (2 * agree <= sorted.size()) return std::nullopt;
  ClusterArea area;
  area.firstSector = start;
  area.clusterStart = start;
  area.endSector = totalSectors;
  area.sectorsPerCluster = static_cast<std::uint32_t>(size);
  return area;
}

}  // namespace brindlewick
