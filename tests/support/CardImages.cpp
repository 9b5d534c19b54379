/*
 * Builds disk images of memory cards holding given files, driving external tools through the
 * shell: a sparse image file, an optional MBR or GPT partition table, then a FAT32, ext4, exFAT or
 * NTFS file system. Each helper returns an empty string on success or a reason for failure, and
 * MakeCard stops at the first reason. Files arrive in two batches: a batch is written, its deleted
 * files are removed, then the next batch follows, so later files can land in freed space. FAT32
 * goes through mtools and exFAT and NTFS through a FUSE mount, both behind CardWriter; ext4 uses
 * mkfs.ext4 and debugfs.
 */
#include "support/CardImages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "support/TestFiles.h"

namespace brindlewick::test {

namespace fs = std::filesystem;

namespace {

// True only when the shell exits with status 0. All output is discarded, times are taken in UTC,
// and mtools skips its checks of the file system.
bool Run(const std::string& command) {
  return std::system(
             ("export TZ=UTC MTOOLS_SKIP_CHECK=1; " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// command -v fails when the tool is not on the PATH.
bool Have(const std::string& tool) { return Run("command -v " + tool); }

// "DCIM/100/a.jpg" gives "DCIM/100", and a bare name gives "".
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Writes files through a card's own tools.
class CardWriter {
 public:
  virtual ~CardWriter() = default;
  // Write copies a staged file, whose time is already set, to file.path; Delete removes one path;
  // AfterDeletions runs after each batch's deletions.
  virtual bool Write(const CardFile& file, const fs::path& staged) = 0;
  virtual bool Delete(const std::string& path) = 0;
  virtual void AfterDeletions() {}
};

class MtoolsWriter final : public CardWriter {
 public:
  // The offset is in bytes, the form the image@@offset drive takes.
  MtoolsWriter(fs::path image, std::uint64_t offset)
      : image_(std::move(image)),
        offset_(offset),
        drive_(Quote(image_.string()) + "@@" + std::to_string(offset)) {}
  bool Write(const CardFile& file, const fs::path& staged) override {
    if (!MakeFolders(Folder(file.path))) return false;
    // mcopy -m keeps the staged file's modification time, which WriteBatches has set.
    return Run("mcopy -m -i " + drive_ + " " + Quote(staged.string()) + " " +
               Quote("::/" + file.path));
  }
  bool Delete(const std::string& path) override {
    return Run("mdel -i " + drive_ + " " + Quote("::/" + path));
  }
  // mtools goes on after the last cluster it gave; a camera fills the first
  // free ones. FAT32's hint of the next free cluster (FSInfo, sector 1, byte
  // 492) set to unknown makes mtools start from the first.
  void AfterDeletions() override { WriteAt(image_, offset_ + 512 + 492, "\xFF\xFF\xFF\xFF"); }

 private:
  // Parents are made first, once each: "A/B" makes "A" and then "A/B", and made_ skips folders
  // already made.
  bool MakeFolders(const std::string& folder) {
    if (folder.empty() || made_.count(folder)) return true;
    if (!MakeFolders(Folder(folder))) return false;
    made_.insert(folder);
    return Run("mmd -i " + drive_ + " " + Quote("::/" + folder));
  }
  fs::path image_;
  std::uint64_t offset_;
  std::string drive_;  // "image@@offset"
  std::set<std::string> made_;
};

class MountedWriter final : public CardWriter {
 public:
  explicit MountedWriter(fs::path root) : root_(std::move(root)) {}
  bool Write(const CardFile& file, const fs::path& staged) override {
    const fs::path target = root_ / file.path;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // cp does not keep the time, so touch sets it from file.modified.
    return !error &&
           Run("cp " + Quote(staged.string()) + " " + Quote(target.string()) + " && touch -d @" +
               std::to_string(file.modified) + " " + Quote(target.string()));
  }
  bool Delete(const std::string& path) override {
    std::error_code error;
    // False when nothing was removed or the removal failed.
    return fs::remove(root_ / path, error);
  }

 private:
  fs::path root_;
};

// Each file is staged under its bare name and removed after use, so files sharing a name reuse the
// one staged path in turn.
std::string WriteBatches(CardWriter& writer, const fs::path& stage,
                         const std::vector<CardFile>& first, const std::vector<CardFile>& second) {
  for (const auto* batch : {&first, &second}) {
    for (const CardFile& file : *batch) {
      const fs::path staged = stage / fs::path(file.path).filename();
      WriteFileBytes(staged, file.bytes);
      // The staged file's time is set first so that the writer can carry it over.
      if (!Run("touch -m -d @" + std::to_string(file.modified) + " " + Quote(staged.string())) ||
          !writer.Write(file, staged))
        return "cannot write " + file.path + " to the card";
      fs::remove(staged);
    }
    for (const CardFile& file : *batch) {
      if (file.deleted && !writer.Delete(file.path)) return "cannot delete " + file.path;
    }
    // This also runs after the second batch.
    writer.AfterDeletions();
  }
  return "";
}

// Makes one partition running from partitionSector to the end of the image; None leaves the image
// unpartitioned.
std::string MakeTable(const fs::path& image, const CardLayout& layout) {
  const std::string start = std::to_string(layout.partitionSector);
  switch (layout.table) {
    case PartitionTable::None:
      return "";
    case PartitionTable::Mbr:
      if (!Have("sfdisk")) return "sfdisk (fdisk) is missing";
      return Run("echo 'start=" + start + ", type=c' | sfdisk " + Quote(image.string()))
                 ? ""
                 : "sfdisk failed";
    case PartitionTable::Gpt:
      if (!Have("sgdisk")) return "sgdisk (gdisk) is missing";
      // For sgdisk, 0 as the end means the last usable sector.
      return Run("sgdisk -n 1:" + start + ":0 -t 1:0700 " + Quote(image.string()))
                 ? ""
                 : "sgdisk failed";
  }
  // Reached only for a value outside the enum's cases.
  return "";
}

std::string MakeExt4Card(const fs::path& image, const fs::path& stage, const CardLayout& layout,
                         const std::vector<CardFile>& first, const std::vector<CardFile>& second) {
  if (layout.table != PartitionTable::None) return "an ext4 card has no partition table";
  if (!Have("mkfs.ext4") || !Have("debugfs")) return "mkfs.ext4 or debugfs (e2fsprogs) is missing";
  std::string format = "mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=1";
  if (layout.ext4BlockSize != 0) format += " -b " + std::to_string(layout.ext4BlockSize);
  if (layout.ext4InodeSize != 0) format += " -I " + std::to_string(layout.ext4InodeSize);
  format += " " + Quote(image.string());
  const fs::path tree = stage / "ext4";
  fs::remove_all(tree);
  // With no second batch and no deletions, mkfs.ext4 -d fills the file system from a staged tree
  // in one run.
  const bool oneGo =
      second.empty() &&
      std::none_of(first.begin(), first.end(), [](const CardFile& file) { return file.deleted; });
  if (oneGo) {
    for (const CardFile& file : first) {
      const fs::path path = tree / file.path;
      fs::create_directories(path.parent_path());
      WriteFileBytes(path, file.bytes);
      // Access and modification time both become file.modified.
      const timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
      if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return "cannot set the time of " + file.path;
    }
    if (!Run(format + " -d " + Quote(tree.string()))) return "mkfs.ext4 failed";
  } else {
    if (!Run(format)) return "mkfs.ext4 failed";
    // One debugfs script: folders as needed, each file written and timed,
    // a batch's deleted files removed after it.
    fs::create_directories(tree);
    std::string script;
    std::vector<std::string> folders;
    int staged = 0;
    for (const auto* batch : {&first, &second}) {
      for (const CardFile& file : *batch) {
        const fs::path path(file.path);
        std::string folder;
        // Each prefix of the parent path becomes one mkdir the first time it appears:
        // "DCIM/100/a.jpg" adds "/DCIM" and then "/DCIM/100".
        for (const fs::path& part : path.parent_path()) {
          folder += "/" + part.string();
          if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            script += "mkdir \"" + folder + "\"\n";
          }
        }
        // Sources are numbered 1, 2, … so files sharing a name in different folders do not
        // overwrite each other.
        const fs::path source = tree / std::to_string(++staged);
        WriteFileBytes(source, file.bytes);
        script += "write \"" + source.string() + "\" \"/" + file.path + "\"\n";
        // sif sets the inode's mtime from the Unix time.
        script += "sif \"/" + file.path + "\" mtime @" + std::to_string(file.modified) + "\n";
      }
      for (const CardFile& file : *batch)
        if (file.deleted) script += "rm \"/" + file.path + "\"\n";
    }
    WriteFileBytes(stage / "ext4.debugfs", script);
    if (!Run("debugfs -w -f " + Quote((stage / "ext4.debugfs").string()) + " " +
             Quote(image.string())))
      return "debugfs failed";
  }
  // The reformat runs the same mkfs.ext4 command, without -d, over the written image.
  return !layout.quickFormatted || Run(format) ? "" : "mkfs.ext4 failed to format again";
}

}  // namespace

// FAT32 in an MBR partition at sector 8192, which is 4 MiB in with 512-byte sectors, using
// 64-sector (32 KiB) clusters.
CardLayout SdCardLayout(std::uint64_t mib) {
  CardLayout layout;
  layout.format = CardFormat::Fat32;
  layout.table = PartitionTable::Mbr;
  layout.mib = mib;
  layout.partitionSector = 8192;
  layout.sectorsPerCluster = 64;
  return layout;
}

std::string MakeCard(const fs::path& image, const CardLayout& layout,
                     const std::vector<CardFile>& first, const std::vector<CardFile>& second) {
  // Staging folder beside the image, used by every format.
  const fs::path stage = image.parent_path() / "card-stage";
  fs::create_directories(stage);
  // truncate sets the image's size in MiB without writing its data.
  if (!Run("truncate -s " + std::to_string(layout.mib) + "M " + Quote(image.string())))
    return "cannot make " + image.string();
  if (const std::string why = MakeTable(image, layout); !why.empty()) return why;
  // Byte offset of the file system, so sector 8192 gives 4194304.
  const std::uint64_t offset =
      layout.table == PartitionTable::None ? 0 : layout.partitionSector * 512;
  const std::string spc = std::to_string(layout.sectorsPerCluster);

  if (layout.format == CardFormat::Ext4) return MakeExt4Card(image, stage, layout, first, second);

  if (layout.format == CardFormat::Fat32) {
    if (!Have("mkfs.fat") || !Have("mcopy")) return "mkfs.fat or mtools is missing";
    // --offset takes sectors, so the byte offset is divided back by 512.
    const std::string format = "mkfs.fat -F 32 -s " + spc + " -n CARD --offset " +
                               std::to_string(offset / 512) + " " + Quote(image.string());
    if (!Run(format)) return "mkfs.fat failed";
    MtoolsWriter writer(image, offset);
    if (std::string why = WriteBatches(writer, stage, first, second); !why.empty()) return why;
    return !layout.quickFormatted || Run(format) ? "" : "mkfs.fat failed to format again";
  }

  // exFAT and NTFS are written through FUSE, which needs a block device.
  const bool ntfs = layout.format == CardFormat::Ntfs;
  // Cluster size in bytes, so 64 sectors give 32768.
  const std::string cluster = std::to_string(layout.sectorsPerCluster * 512);
  if (ntfs ? !Have("mkntfs") || !Have("ntfs-3g") : !Have("mkfs.exfat") || !Have("mount.exfat-fuse"))
    return ntfs ? "mkntfs or ntfs-3g is missing" : "exfatprogs or exfat-fuse is missing";
  if (!Have("losetup")) return "losetup is missing";
  if (::geteuid() != 0) return "needs root to write through a loop device";
  std::string loop;
  {
    // -f --show picks a free loop device and prints its name, and -o starts the device at the
    // partition.
    const std::string command =
        "losetup -f --show -o " + std::to_string(offset) + " " + Quote(image.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "losetup failed";
    char line[256] = {};
    // Only the first line is read, and its trailing newline is then stripped.
    if (std::fgets(line, sizeof line, pipe)) loop = line;
    ::pclose(pipe);
    while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  }
  if (loop.empty()) return "no loop device";
  const fs::path mount = image.parent_path() / "card-mount";
  fs::create_directories(mount);
  const std::string format = (ntfs ? "mkntfs -Q -F -c " : "mkfs.exfat -c ") + cluster + " " + loop;
  std::string why;
  // Each step runs only if the one before it succeeded, and once mounted the card is unmounted
  // after writing.
  if (!Run(format)) {
    why = ntfs ? "mkntfs failed" : "mkfs.exfat failed";
  } else if (!Run((ntfs ? "ntfs-3g " : "mount.exfat-fuse ") + loop + " " + Quote(mount.string()))) {
    why = ntfs ? "ntfs-3g does not mount here" : "exfat-fuse does not mount here";
  } else {
    MountedWriter writer(mount);
    why = WriteBatches(writer, stage, first, second);
    Run("umount " + Quote(mount.string()));
    // The quick reformat runs after unmounting, on the loop device.
    if (why.empty() && layout.quickFormatted && !Run(format)) why = "cannot format again";
  }
  // Once made, the loop device is detached whether or not the steps succeeded.
  Run("losetup -d " + loop);
  return why;
}

}  // namespace brindlewick::test
