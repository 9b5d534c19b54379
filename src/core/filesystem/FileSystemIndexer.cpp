#include "filesystem/FileSystemIndexer.h"

#include <tsk/libtsk.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>

#include "filesystem/TskVolumeImage.h"
#include "platform/FatBootSector.h"

namespace brindlewick {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kProgressEvery = 256;

// TSK's name for the type a FAT or exFAT boot sector names.
TSK_FS_TYPE_ENUM TskTypeOf(FatKind kind) {
  switch (kind) {
    case FatKind::Fat12:
      return TSK_FS_TYPE_FAT12;
    case FatKind::Fat16:
      return TSK_FS_TYPE_FAT16;
    case FatKind::Fat32:
      return TSK_FS_TYPE_FAT32;
    case FatKind::Exfat:
      return TSK_FS_TYPE_EXFAT;
    case FatKind::None:
      break;
  }
  return TSK_FS_TYPE_UNSUPP;
}

// What TSK gives for an NTFS time of 0, 1601-01-01, which tools write for "no
// time": it takes NTFS times before 1970 modulo 2^32 seconds.
constexpr std::int64_t kNtfsZeroTime = 3'373'865'674;  // 2076-11-29 08:54:34 UTC
// The modification time TSK reports for a file, when the file system can hold
// it, else none:
// - 0 is TSK's "no time", and it tells no time before 1970;
// - ext2/3/4 keep a signed 32-bit time (ext4 adds epoch bits, which TSK drops)
//   and TSK reads it unsigned: a time before 1970 comes out from 2^31 on, 1901
//   as 2038, so a time from 2^31 on cannot be told from one;
// - NTFS's zero comes out as kNtfsZeroTime.
// A time ahead of now is kept: a camera whose clock runs ahead wrote it so.
std::optional<std::int64_t> HeldTime(TSK_FS_TYPE_ENUM type, time_t reported) {
  const auto seconds = static_cast<std::int64_t>(reported);
  if (seconds <= 0) return std::nullopt;
  if (TSK_FS_TYPE_ISEXT(type) && seconds >= std::int64_t{1} << 31) return std::nullopt;
  if (TSK_FS_TYPE_ISNTFS(type) && seconds == kNtfsZeroTime) return std::nullopt;
  return seconds;
}

struct FsCloser {
  void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct VsCloser {
  void operator()(TSK_VS_INFO* vs) const { tsk_vs_close(vs); }
};

void Cut(FileSystemIndex& out, IndexCut cut) {
  if (out.cut == IndexCut::None) out.cut = cut;
  out.cutShort = true;
}

// The work a walk did since it last listed a new file, over every file system
// of the volume: the measure of a walk that goes round.
struct WalkWork {
  std::size_t visited = 0;                         // entries, for the progress reports
  std::size_t visitsSinceNewFile = 0;              // entries
  TskVolumeImage::ReadAllowance reads;             // bytes, counted by the image's reader
  std::unordered_set<std::uint64_t> firstSectors;  // of the files listed so far

  void NewFile() {
    visitsSinceNewFile = 0;
    reads.spent = 0;
  }
};

// One walk of one file system's folders.
class FolderWalk {
 public:
  FolderWalk(FileSystemIndex& out, TSK_FS_INFO& fs, std::uint64_t volumeSectors,
             const IndexControl& control, WalkWork& work)
      : out_(out), fs_(fs), volumeSectors_(volumeSectors), control_(control), work_(work) {}

  void Run() {
    const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
        TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
        TSK_FS_DIR_WALK_FLAG_NOORPHAN);
    if (tsk_fs_dir_walk(&fs_, fs_.root_inum, flags, &FolderWalk::Visit, this) != 0)
      tsk_error_reset();  // what was listed before the damage stays
  }

 private:
  static TSK_WALK_RET_ENUM Visit(TSK_FS_FILE* file, const char* folder, void* self) {
    return static_cast<FolderWalk*>(self)->Take(file, folder);
  }

  TSK_WALK_RET_ENUM Take(TSK_FS_FILE* file, const char* folder) {
    if (control_.stop && control_.stop->load(std::memory_order_relaxed)) {
      Cut(out_, IndexCut::Stopped);
      return TSK_WALK_STOP;
    }
    if (++work_.visited % kProgressEvery == 0 && control_.onProgress)
      control_.onProgress(out_.files.Count());
    if (++work_.visitsSinceNewFile > control_.visitsWithoutNewFile) {
      Cut(out_, IndexCut::GoingRound);
      return TSK_WALK_STOP;
    }
    if (work_.reads.spent >= work_.reads.limit) {
      Cut(out_, IndexCut::ReadingOn);
      return TSK_WALK_STOP;
    }
    if (!file || !file->name || !file->meta || !file->name->name) return TSK_WALK_CONT;
    if (file->meta->type != TSK_FS_META_TYPE_REG || TSK_FS_ISDOT(file->name->name) ||
        file->meta->size <= 0 || IsSpecialEntry(file->name->name, folder))
      return TSK_WALK_CONT;
    if (!ReadRuns(file)) return TSK_WALK_CONT;

    FileIndex::NewFile entry;
    entry.folder = folder ? folder : "";
    entry.name = file->name->name;
    entry.size = static_cast<std::uint64_t>(file->meta->size);
    entry.modified = HeldTime(fs_.ftype, file->meta->mtime);
    entry.deleted = (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) ||
                    (file->meta->flags & TSK_FS_META_FLAG_UNALLOC);
    entry.runs = runs_;
    if (!out_.files.Add(entry)) {
      if (!out_.files.IsFull()) return TSK_WALK_CONT;
      Cut(out_, IndexCut::Full);
      return TSK_WALK_STOP;
    }
    // The same files met again through another path are no progress.
    if (work_.firstSectors.insert(FirstDataSector()).second) work_.NewFile();
    return TSK_WALK_CONT;
  }

  // TSK lists exFAT's allocation bitmap and up-case table as files of the
  // root folder ("$ALLOC_BITMAP", "$UPCASE_TABLE"): they are no one's files.
  bool IsSpecialEntry(const char* name, const char* folder) const {
    return TSK_FS_TYPE_ISFAT(fs_.ftype) && (!folder || folder[0] == '\0') && name[0] == '$' &&
           !std::strchr(name, '.');
  }

  // Where the data of the file just listed starts: its first run with sectors.
  std::uint64_t FirstDataSector() const {
    for (const SectorRun& run : runs_)
      if (run.count > 0) return run.first;
    return 0;
  }

  // The volume sectors of the file's default data, as far as they are known
  // and lie on the volume. False when none are.
  bool ReadRuns(TSK_FS_FILE* file) {
    runs_.clear();
    const TSK_FS_ATTR* attribute = tsk_fs_file_attr_get(file);
    if (!attribute) {
      tsk_error_reset();
      return false;
    }
    if (!(attribute->flags & TSK_FS_ATTR_NONRES)) return false;  // kept inside the metadata
    const std::uint64_t blockSectors = fs_.block_size / kSector;
    if (blockSectors == 0 || fs_.block_size % kSector != 0 || fs_.offset < 0) return false;
    const std::uint64_t fsSector = static_cast<std::uint64_t>(fs_.offset) / kSector;
    for (const TSK_FS_ATTR_RUN* run = attribute->nrd.run;
         run && runs_.size() < FileIndex::kMaxRunsPerFile; run = run->next) {
      if (run->flags & TSK_FS_ATTR_RUN_FLAG_FILLER) break;  // the rest is not known
      if (run->len > std::numeric_limits<std::uint64_t>::max() / blockSectors) break;
      SectorRun sectors{0, run->len * blockSectors, false};
      if (run->flags & TSK_FS_ATTR_RUN_FLAG_SPARSE) {
        sectors.sparse = true;
      } else {
        if (run->addr > (volumeSectors_ - fsSector) / blockSectors) break;  // off the volume
        sectors.first = fsSector + run->addr * blockSectors;
        sectors.count = std::min(sectors.count, volumeSectors_ - sectors.first);
      }
      runs_.push_back(sectors);
    }
    return !runs_.empty();
  }

  FileSystemIndex& out_;
  TSK_FS_INFO& fs_;
  std::uint64_t volumeSectors_;
  const IndexControl& control_;
  WalkWork& work_;
  std::vector<SectorRun> runs_;
};

class VolumeIndexer {
 public:
  VolumeIndexer(TSK_IMG_INFO* image, std::uint64_t volumeBytes, const IndexControl& control,
                WalkWork& work)
      : image_(image), volumeSectors_(volumeBytes / kSector), control_(control), work_(work) {}

  FileSystemIndex Run() {
    std::unique_ptr<TSK_VS_INFO, VsCloser> partitions(OpenPartitionTable());
    bool opened = false;
    if (partitions) {
      for (TSK_PNUM_T i = 0; i < partitions->part_count && !Stopped(); ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(partitions.get(), i);
        if (!part || !(part->flags & TSK_VS_PART_FLAG_ALLOC)) continue;
        const std::uint64_t blockSize = partitions->block_size;
        if (blockSize == 0 || part->start > std::numeric_limits<std::int64_t>::max() / blockSize)
          continue;
        opened |= IndexFileSystemAt(part->start * blockSize);
      }
    }
    // No partition table, or one that led to no file system (a boot sector
    // can look like a table): the volume as one file system.
    if (!opened && !Stopped()) IndexFileSystemAt(0);
    if (control_.stop && control_.stop->load(std::memory_order_relaxed))
      Cut(out_, IndexCut::Stopped);
    else if (work_.reads.spent >= work_.reads.limit)
      Cut(out_, IndexCut::ReadingOn);
    out_.files.Seal();
    return std::move(out_);
  }

 private:
  // A GPT disk holds a protective MBR as well. Asked to find the table
  // itself, TSK opens both and loses the MBR's partitions (a leak): GPT first.
  TSK_VS_INFO* OpenPartitionTable() {
    TSK_VS_INFO* table = tsk_vs_open(image_, 0, TSK_VS_TYPE_GPT);
    if (!table) table = tsk_vs_open(image_, 0, TSK_VS_TYPE_DETECT);
    tsk_error_reset();
    return table;
  }

  // TSK's detection takes a FAT32 boot sector only with 65,525 clusters or
  // more, as Microsoft's rule has it, but mkfs and cameras make smaller FAT32
  // cards and Linux mounts them: where detection fails on a boot sector that
  // names a FAT or exFAT file system, that type is asked for by name.
  TSK_FS_INFO* OpenFileSystem(TSK_OFF_T offset) {
    TSK_FS_INFO* fs = tsk_fs_open_img(image_, offset, TSK_FS_TYPE_DETECT);
    tsk_error_reset();
    if (fs) return fs;
    std::uint8_t boot[kSector];
    if (tsk_img_read(image_, offset, reinterpret_cast<char*>(boot), sizeof boot) !=
        static_cast<ssize_t>(sizeof boot)) {
      tsk_error_reset();
      return nullptr;
    }
    const TSK_FS_TYPE_ENUM named = TskTypeOf(FatKindNamedIn(boot));
    if (named == TSK_FS_TYPE_UNSUPP) return nullptr;
    fs = tsk_fs_open_img(image_, offset, named);
    tsk_error_reset();
    return fs;
  }

  bool Stopped() const {
    return out_.cutShort || (control_.stop && control_.stop->load(std::memory_order_relaxed)) ||
           work_.reads.spent >= work_.reads.limit;
  }

  bool IndexFileSystemAt(std::uint64_t offset) {
    if (offset / kSector >= volumeSectors_) return false;
    std::unique_ptr<TSK_FS_INFO, FsCloser> fs(OpenFileSystem(static_cast<TSK_OFF_T>(offset)));
    if (!fs) return false;
    out_.fileSystems.emplace_back(tsk_fs_type_toname(fs->ftype));
    FolderWalk(out_, *fs, volumeSectors_, control_, work_).Run();
    return true;
  }

  TSK_IMG_INFO* image_;
  std::uint64_t volumeSectors_;
  const IndexControl& control_;
  WalkWork& work_;
  FileSystemIndex out_;
};

}  // namespace

std::string DescribeIndexCut(IndexCut cut) {
  switch (cut) {
    case IndexCut::None:
      break;
    case IndexCut::Stopped:
      return "stopped";
    case IndexCut::Full:
      return "the index is full (" + std::to_string(FileIndex::kMaxFiles) + " files at most)";
    case IndexCut::GoingRound:
      return "its folders went round without new files (damaged)";
    case IndexCut::ReadingOn:
      return "it read on without new files (damaged)";
  }
  return "";
}

FileSystemIndex IndexFileSystems(Volume& volume, std::uint64_t volumeBytes,
                                 const IndexControl& control) {
  WalkWork work;
  work.reads.limit = control.bytesWithoutNewFile;
  const TskVolumeImage image(volume, volumeBytes, control.stop, &work.reads);
  if (!image) {
    FileSystemIndex none;
    none.files.Seal();
    return none;
  }
  return VolumeIndexer(image.Get(), volumeBytes, control, work).Run();
}

}  // namespace brindlewick
