/*
 * Finds the label shown by a FAT12/16/32 or exFAT file system. It looks first at the start of the
 * volume, then at the start of its first partition, found through the MBR or, behind a protective
 * 0xEE entry, through the GPT. For FAT, the label entry in the root folder wins over the label in
 * the boot sector. An empty string comes back when there is no such file system, no label, or a
 * failed read or field check.
 */
#include "platform/VolumeLabel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/FatBootSector.h"

namespace brindlewick {

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMostRootBytes = 64 * 1024;

using Bytes = std::vector<std::uint8_t>;

// Exactly length bytes at offset, or nothing.
std::optional<Bytes> ReadExactly(Volume& volume, std::uint64_t offset, std::size_t length) {
  // Any failure, or the end of the volume, before length bytes gives nothing rather than a short
  // buffer.
  Bytes bytes(length);
  std::size_t done = 0;
  while (done < length) {
    const std::ptrdiff_t got =
        volume.ReadAt(offset + done, std::span(bytes.data() + done, length - done));
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Little-endian: width 2 over bytes 0x00 0x02 gives 0x0200 = 512.
std::uint32_t Le(const Bytes& b, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | b[at + i];
  return value;
}

std::uint64_t Le64(const Bytes& b, std::size_t at) {
  return static_cast<std::uint64_t>(Le(b, at + 4, 4)) << 32 | Le(b, at, 4);
}

bool Holds(const Bytes& b, std::size_t at, std::string_view text) {
  return std::equal(text.begin(), text.end(), b.begin() + at);
}

// A label's characters as they can be shown; trailing blanks dropped.
std::string Shown(const std::string& raw) {
  std::string text;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  // When every character is a blank, find_last_not_of gives npos, and npos + 1 wraps to 0, which
  // erases all of them.
  text.erase(text.find_last_not_of(' ') + 1);
  return text == "NO NAME" ? std::string() : text;
}

std::string Characters(const Bytes& b, std::size_t at, std::size_t length) {
  return std::string(b.begin() + at, b.begin() + at + length);
}

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The root folder's entries of 32 bytes: a FAT volume label is an entry with
// only its volume-label attribute (0x08) set; 0x00 ends the folder, 0xE5 is a
// deleted entry.
std::string FatRootLabel(const Bytes& root) {
  for (std::size_t at = 0; at + 32 <= root.size(); at += 32) {
    if (root[at] == 0x00) break;
    // Masking with 0x3F ignores the two top bits. Long-name entries (0x0F) fail the test because
    // they carry more attributes.
    if (root[at] != 0xE5 && (root[at + 11] & 0x3F) == 0x08) return Shown(Characters(root, at, 11));
  }
  return {};
}

// exFAT's volume label entry: type 0x83, a character count (at most 11) and
// UTF-16LE characters; 0x00 ends the folder.
std::string ExfatRootLabel(const Bytes& root) {
  for (std::size_t at = 0; at + 32 <= root.size(); at += 32) {
    if (root[at] == 0x00) break;
    if (root[at] != 0x83) continue;
    const std::size_t count = std::min<std::size_t>(root[at + 1], 11);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t unit = Le(root, at + 2 + 2 * i, 2);
      text += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    return Shown(text);
  }
  return {};
}

// The label of the file system whose boot sector is at start; nullopt when
// no FAT or exFAT boot sector is there.
std::optional<std::string> FileSystemLabel(Volume& volume, std::uint64_t start) {
  const auto boot = ReadExactly(volume, start, kSector);
  if (!boot) return std::nullopt;
  const Bytes& b = *boot;
  const FatKind kind = FatKindNamedIn(b);

  if (kind == FatKind::Exfat) {
    const int sectorShift = b[108], clusterShift = b[109];
    // Allows sectors of 512 to 4096 bytes and clusters of at most 32 MiB. An empty string rather
    // than nullopt marks a file system as found, so no partition is looked for.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) return "";
    const std::uint64_t sector = std::uint64_t{1} << sectorShift;
    const std::uint64_t cluster = sector << clusterShift;
    const std::uint32_t heap = Le(b, 88, 4), rootCluster = Le(b, 96, 4);
    if (rootCluster < 2) return "";
    // Cluster 2 is the first cluster of the heap. With the heap at sector 2048, 512-byte sectors,
    // 32 KiB clusters and root cluster 4, the root starts at 1048576 + 2 × 32768 = 1114112.
    const std::uint64_t at = start + heap * sector + (rootCluster - 2) * cluster;
    const auto root = ReadExactly(volume, at, std::min(cluster, kMostRootBytes));
    return root ? ExfatRootLabel(*root) : "";
  }

  if (kind == FatKind::None) return std::nullopt;
  const bool fat32 = kind == FatKind::Fat32;
  const std::uint32_t sector = Le(b, 11, 2), perCluster = b[13], reserved = Le(b, 14, 2);
  const std::uint32_t fats = b[16];
  if (sector < 512 || sector > 4096 || !IsPowerOfTwo(sector) || !IsPowerOfTwo(perCluster)) {
    return "";
  }
  // The boot sector's label counts only with the extended boot signature 0x29, which FAT32 keeps
  // at offset 66 and FAT12/16 at offset 38.
  const std::string bootLabel =
      b[fat32 ? 66 : 38] == 0x29 ? Shown(Characters(b, fat32 ? 71 : 43, 11)) : "";
  std::uint64_t rootAt = 0, rootBytes = 0;
  if (fat32) {
    const std::uint64_t heap = reserved + std::uint64_t{fats} * Le(b, 36, 4);
    const std::uint32_t rootCluster = Le(b, 44, 4);
    if (rootCluster < 2) return bootLabel;
    rootAt = (heap + std::uint64_t{rootCluster - 2} * perCluster) * sector;
    rootBytes = std::uint64_t{perCluster} * sector;
  } else {
    // FAT12/16 keep the root folder right after the FATs. One reserved sector and two FATs of 9
    // sectors put it at 19 × 512 = 9728, and 224 entries make 7168 bytes.
    rootAt = (reserved + std::uint64_t{fats} * Le(b, 22, 2)) * sector;
    rootBytes = std::uint64_t{Le(b, 17, 2)} * 32;
  }
  const auto root = ReadExactly(volume, start + rootAt, std::min(rootBytes, kMostRootBytes));
  const std::string rootLabel = root ? FatRootLabel(*root) : "";
  return rootLabel.empty() ? bootLabel : rootLabel;
}

// The start of the first partition: GPT's first entry, else MBR's first used one.
std::optional<std::uint64_t> FirstPartition(Volume& volume) {
  const auto mbr = ReadExactly(volume, 0, kSector);
  if (!mbr || (*mbr)[510] != 0x55 || (*mbr)[511] != 0xAA) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    const std::size_t entry = 446 + 16 * i;
    const std::uint8_t type = (*mbr)[entry + 4];
    if (type == 0) continue;
    if (type != 0xEE) return std::uint64_t{Le(*mbr, entry + 8, 4)} * kSector;
    const auto header = ReadExactly(volume, kSector, kSector);
    if (!header || !Holds(*header, 0, "EFI PART")) return std::nullopt;
    const std::uint64_t entries = Le64(*header, 72);
    // This cap, and the one on the start sector below, keep their products with 512 inside 64
    // bits.
    if (entries > (std::uint64_t{1} << 40)) return std::nullopt;
    const auto first = ReadExactly(volume, entries * kSector, 128);
    if (!first) return std::nullopt;
    return Le64(*first, 32) < (std::uint64_t{1} << 50) ? std::optional(Le64(*first, 32) * kSector)
                                                       : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string ReadVolumeLabel(Volume& volume) {
  // A boot sector at offset 0, as on a volume without partitions, is taken before any partition
  // table.
  if (auto label = FileSystemLabel(volume, 0)) return *label;
  const auto partition = FirstPartition(volume);
  // A start of 0 would only probe the same boot sector again.
  if (!partition || *partition == 0) return {};
  return FileSystemLabel(volume, *partition).value_or("");
}

}  // namespace brindlewick
