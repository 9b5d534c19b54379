#pragma once

#include <atomic>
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
  // A walk that goes round (folders that loop or are listed in many places,
  // a hostile structure) lists nothing new however long it runs. It ends
  // after this much work without a new file, one whose data starts where no
  // file listed before starts: entries visited, bytes read. An honest file
  // system lists a new file every few entries and kilobytes, however slow
  // its reader: it is never cut short by time.
  std::size_t visitsWithoutNewFile = 250'000;
  std::uint64_t bytesWithoutNewFile = std::uint64_t{1} << 30;
};

// Why an index holds only part of the files.
enum class IndexCut {
  None,
  Stopped,     // the stop flag
  Full,        // at FileIndex's limits
  GoingRound,  // visitsWithoutNewFile entries visited without a new file
  ReadingOn,   // bytesWithoutNewFile bytes read without a new file
};

// "stopped", "the index is full (4000000 files)", "its folders go round
// without new files (damaged)", ...; empty for IndexCut::None.
std::string DescribeIndexCut(IndexCut cut);

struct FileSystemIndex {
  FileIndex files;
  std::vector<std::string> fileSystems;  // what was read: "fat32", "exfat", ...
  IndexCut cut = IndexCut::None;
  bool cutShort = false;  // cut is not None: the index holds only part
};

// Lists every regular file, live and deleted, of each file system on the
// volume: in each partition of its partition table (MBR, GPT, ...), or the
// whole volume as one file system. FAT12/16/32, exFAT, NTFS, ext2/3/4, HFS+
// and ISO 9660 are read through The Sleuth Kit. A file system that is not
// recognised or too damaged to open is left out: the index is then empty,
// never an error.
FileSystemIndex IndexFileSystems(Volume& volume, std::uint64_t volumeBytes,
                                 const IndexControl& control);

}  // namespace brindlewick
