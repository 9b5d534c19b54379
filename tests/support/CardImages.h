#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlewick::test {

// A file put on a card image.
struct CardFile {
  std::string path;  // "DCIM/100TEST/IMG_0001.JPG"
  std::string bytes;
  std::int64_t modified = 1622542830;  // seconds since 1970 UTC (even: FAT keeps 2 s)
  bool deleted = false;                // removed once every file of its batch is written
};

enum class CardFormat { Fat32, Exfat, Ext4, Ntfs };
enum class PartitionTable { None, Mbr, Gpt };

struct CardLayout {
  CardFormat format = CardFormat::Fat32;
  PartitionTable table = PartitionTable::None;
  std::uint64_t mib = 40;
  std::uint64_t partitionSector = 2048;  // where the file system starts with a table
  int sectorsPerCluster = 1;
  // Formatted again once the files are written, as a camera's quick format
  // does: a new, empty file system (FATs and root folder, NTFS's first
  // records, ext4's superblock, group descriptors and first inodes), the
  // files' clusters left as they were.
  bool quickFormatted = false;
  // ext4's block and inode sizes; 0: mkfs.ext4's choice for the size.
  std::uint32_t ext4BlockSize = 0;
  std::uint32_t ext4InodeSize = 0;
};

// An SD card as it leaves the shop: an MBR, its one partition at 4 MiB,
// FAT32 with 32 KiB clusters. The image is sparse: its default size is the
// least that gives FAT32 its 65525 clusters, below which mtools takes the
// file system for FAT16 and cannot write to it.
CardLayout SdCardLayout(std::uint64_t mib = 2112);

// Makes a card image the way a camera fills one, with the system's own tools
// (mkfs.fat and mtools; mkfs.exfat and exfat-fuse, or mkntfs and ntfs-3g, on
// a loop device; sfdisk,
// sgdisk): writes the first batch, deletes its files marked deleted, then
// writes the second batch into the space that freed. Times are UTC. An ext4
// card of one batch with nothing deleted is made in one go by mkfs.ext4 from
// a folder, which takes any bytes as names and any time; else by debugfs,
// file by file in order (names without quotes or line breaks). No partition
// table for ext4.
// Returns "" when made, or why it cannot be made here (a tool or root missing).
std::string MakeCard(const std::filesystem::path& image, const CardLayout& layout,
                     const std::vector<CardFile>& first, const std::vector<CardFile>& second = {});

}  // namespace brindlewick::test
