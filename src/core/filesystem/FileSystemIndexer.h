#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filesystem/FileIndex.h"
#include "platform/Volume.h"

namespace brindlewick {

struct IndexControl {
  const std::atomic<bool>* stop = nullptr;  // polled for every file and every read
  // Told the number of files listed so far, every few hundred files.
  std::function<void(std::size_t files)> onProgress;
  // A damaged or hostile file system cannot hold the scan up longer than this.
  std::chrono::milliseconds timeLimit{60'000};
};

struct FileSystemIndex {
  FileIndex files;
  std::vector<std::string> fileSystems;  // what was read: "fat32", "exfat", ...
  bool cutShort = false;  // stopped, out of time or at a limit: the index holds only part
};

// The time an index of a volume of that size may take: a few seconds, and a
// small share of what reading the whole volume takes.
std::chrono::milliseconds IndexTimeLimit(std::uint64_t volumeBytes);

// Lists every regular file, live and deleted, of each file system on the
// volume: in each partition of its partition table (MBR, GPT, ...), or the
// whole volume as one file system. FAT12/16/32, exFAT, NTFS, ext2/3/4, HFS+
// and ISO 9660 are read through The Sleuth Kit. A file system that is not
// recognised or too damaged to open is left out: the index is then empty,
// never an error.
FileSystemIndex IndexFileSystems(Volume& volume, std::uint64_t volumeBytes,
                                 const IndexControl& control);

}  // namespace brindlewick
