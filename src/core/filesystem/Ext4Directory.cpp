/*
 * Follows chains of ext4 directory entries across consecutive sectors and collects what they name
 * as LeftoverEntries. A sector that OpensExt4DirectoryBlock can start a run. ContinueExt4Directory
 * appends each next sector to the run's buffer and walks the record-length chain. At each whole
 * kilobyte it hands the entries parsed so far to Keep, which records files, folders and ".."
 * links. Entries after the last kilobyte boundary are dropped when the chain breaks.
 */
#include "filesystem/Ext4Directory.h"

#include <cstring>
#include <span>
#include <string_view>

namespace brindlewick {

namespace {

// Inode (4 bytes), record length (2), name length (1) and file type (1), little-endian, come
// before the name.
constexpr std::size_t kEntryHeader = 8;
constexpr std::size_t kKilobyte = 1024;
constexpr std::uint8_t kRegularFile = 1, kFolder = 2;

struct Entry {
  std::uint32_t inode = 0;
  std::size_t length = 0;
  std::uint8_t nameLength = 0;
  std::uint8_t type = 0;
};

Entry EntryAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  Entry entry;
  entry.inode = static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                           static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  entry.length = bytes[at + 4] | static_cast<std::size_t>(bytes[at + 5]) << 8;
  entry.nameLength = bytes[at + 6];
  entry.type = bytes[at + 7];
  return entry;
}

// The header's fields, at offset at of a block: the entry stays inside the
// kilobytes it may span up to the largest block read.
bool HeaderHolds(const Entry& entry, std::size_t at) {
  // The smallest record is the header plus a 4-byte name slot; the last test keeps the record
  // inside the largest block from its offset there: with kMaxBytes of 4096, a record at 1000 may
  // span up to 3096 bytes.
  if (entry.length < kEntryHeader + 4 || entry.length % 4 != 0 ||
      entry.length > Ext4DirectoryRun::kMaxBytes - at % Ext4DirectoryRun::kMaxBytes)
    return false;
  if (entry.inode == 0) return true;  // unused: deleted, or the block's checksum tail
  return entry.nameLength != 0 && entry.type >= 1 && entry.type <= 7 &&
         kEntryHeader + entry.nameLength <= entry.length;
}

bool NameHolds(std::string_view name) {
  return name.find('\0') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

std::string_view NameOf(std::span<const std::uint8_t> bytes, std::size_t at, const Entry& entry) {
  return {reinterpret_cast<const char*>(bytes.data() + at + kEntryHeader), entry.nameLength};
}

void Keep(Ext4DirectoryRun& run, LeftoverEntries& out) {
  const std::span<const std::uint8_t> bytes(run.bytes);
  for (std::size_t at = run.committed; at < run.at;) {
    const Entry entry = EntryAt(bytes, at);
    const std::string_view name = NameOf(bytes, at, entry);
    const std::uint64_t sector = run.first + at / kSectorSize;
    if (entry.inode == 0) {
    } else if (name == "." && entry.type == kFolder && at % kKilobyte == 0) {
      run.folder = entry.inode;
      run.dotSector = sector;
    } else if (name == "..") {
      if (run.folder != 0) out.AddExt4Link({run.folder, entry.inode});
    } else if (entry.type == kRegularFile || entry.type == kFolder) {
      LeftoverEntry kept;
      kept.kind = LeftoverKind::Ext4;
      kept.sector = sector;
      // With the folder known, its "." sector marks where the block began, so the resolver can
      // check that the entry lies in the same block.
      kept.runStart = run.folder != 0 ? run.dotSector : run.first;
      kept.firstCluster = entry.inode;
      kept.parent = run.folder;
      if (entry.type == kFolder) kept.flags |= LeftoverEntry::kFolder;
      if (!out.Add(kept, name)) break;
    }
    at += entry.length;
  }
  // Set even when out refused an entry, so these entries are not walked again.
  run.committed = run.at;
}

}  // namespace

bool OpensExt4DirectoryBlock(SectorView sector) {
  const std::span<const std::uint8_t> bytes(sector.data(), kSectorSize);
  const Entry entry = EntryAt(bytes, 0);
  if (entry.nameLength == 0 || entry.type < 1 || entry.type > 7 || !HeaderHolds(entry, 0))
    return false;
  return kEntryHeader + entry.nameLength <= kSectorSize && NameHolds(NameOf(bytes, 0, entry));
}

bool ContinueExt4Directory(Ext4DirectoryRun& run, SectorView sector, std::uint64_t number,
                           LeftoverEntries& out) {
  if (!run.active) {  // its bytes are overwritten as they come
    run.have = run.at = run.committed = 0;
    run.folder = run.dotSector = 0;
    run.first = number;
    run.active = true;
  }
  std::memcpy(run.bytes.data() + run.have, sector.data(), kSectorSize);
  run.have += kSectorSize;
  const std::span<const std::uint8_t> bytes(run.bytes);
  // A record is parsed once its header is in the buffer; its name is checked only once all its
  // bytes have arrived.
  while (run.at + kEntryHeader <= run.have) {
    const Entry entry = EntryAt(bytes, run.at);
    if (!HeaderHolds(entry, run.at) || (run.at + entry.length <= run.have && entry.inode != 0 &&
                                        !NameHolds(NameOf(bytes, run.at, entry)))) {
      run.active = false;
      return false;
    }
    if (run.at + entry.length > run.have) return true;  // on in the next sector
    run.at += entry.length;
    // Kilobyte boundaries are the only points where entries are kept, so a broken chain loses only
    // the entries since the last one.
    if (run.at % kKilobyte == 0) Keep(run, out);
  }
  // Once the buffer holds kMaxBytes the run ends, so the next call restarts rather than appending;
  // it ended well only if the last record stopped exactly at the buffer's end.
  if (run.have < Ext4DirectoryRun::kMaxBytes) return true;
  run.active = false;
  return run.at == run.have;
}

}  // namespace brindlewick
