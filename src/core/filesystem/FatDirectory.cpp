/*
 * Recognises FAT directory sectors and reads their short entries, with any long name before them,
 * into LeftoverEntries. IsFatDirectorySector screens a sector entry by entry with IsShortEntry and
 * IsLongNamePiece, and FatDotsOf picks out a folder's "." and ".." pair. ReadFatEntries walks the
 * second half of a two-sector window, so LongName can follow name pieces back into the sector
 * before. DosTimeToUnix converts FAT date and time pairs, and the exFAT reader calls it too.
 */
#include "filesystem/FatDirectory.h"

#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "filesystem/DirectoryEntry.h"
#include "filesystem/DiskText.h"

namespace brindlewick {

namespace {

constexpr std::size_t kEntry = 32;
constexpr std::size_t kEntriesPerSector = kSectorSize / kEntry;
constexpr std::uint8_t kLongName = 0x0F;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kFolderBit = 0x10;
constexpr std::uint8_t kDeletedMark = 0xE5;
constexpr int kMaxLongNamePieces = 20;  // 255 characters, 13 a piece

using Entry = DirectoryEntry;

// The first cluster is split: high 16 bits at offset 20, low 16 at 26.
std::uint32_t ClusterOf(Entry e) {
  return static_cast<std::uint32_t>(e.Le16(20)) << 16 | e.Le16(26);
}

// The characters of a short name: no controls, no lower case (kept as flags),
// none of "*+,./:;<=>?[\]|; bytes from 0x80 are the writer's code page.
constexpr std::array<bool, 256> kShortNameChars = [] {
  std::array<bool, 256> table{};
  // Space stays allowed as padding; a name starting with one is rejected apart.
  for (int c = 0x20; c < 0x100; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = false;
  for (const char c : std::string_view("\"*+,./:;<=>?[\\]|"))
    table[static_cast<unsigned char>(c)] = false;
  table[0x7F] = false;
  return table;
}();

bool IsDate(std::uint16_t date) {
  // Zero is an unset date; day and month are checked, and any year field passes.
  if (date == 0) return true;
  const int day = date & 0x1F, month = date >> 5 & 0x0F;
  return day >= 1 && month >= 1 && month <= 12;
}
bool IsTime(std::uint16_t time) {
  // Two-second units up to 29 (58 seconds), minutes up to 59, hours up to 23.
  return (time & 0x1F) <= 29 && (time >> 5 & 0x3F) <= 59 && (time >> 11) <= 23;
}

// "." or ".." padded with spaces to the 11 name bytes.
bool IsDotName(Entry e, int dots) {
  for (int i = 0; i < 11; ++i)
    if (e[i] != (i < dots ? '.' : ' ')) return false;
  return true;
}

bool IsLongNamePiece(Entry e) {
  // A long-name piece has attribute 0x0F, type byte 0 and a zero cluster field.
  if (e[11] != kLongName || e[12] != 0 || e.Le16(26) != 0) return false;
  const std::uint8_t order = e[0];
  // A live order byte is a sequence number 1 to 20, with 0x40 allowed as the last-piece flag; a
  // deleted piece only needs the mark.
  if (order != kDeletedMark && ((order & 0x80) || (order & 0x3F) == 0 || (order & 0x3F) > 20))
    return false;
  // Thirteen characters: none below a space, then a terminator and padding.
  static constexpr std::size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  bool ended = false;
  for (const std::size_t at : kUnits) {
    const std::uint16_t unit = e.Le16(at);
    if (ended) {
      if (unit != 0xFFFF) return false;
    } else if (unit == 0) {
      ended = true;
    } else if (unit < 0x20) {
      return false;
    }
  }
  return true;
}

bool IsShortEntry(Entry e) {
  const std::uint8_t attributes = e[11];
  if (attributes & 0xC0) return false;
  // Byte 12 may hold only the two lower-case flags, 0x08 and 0x10, and byte 13 must be at most
  // 199.
  if ((e[12] & ~0x18) != 0 || e[13] > 199) return false;
  // Creation time and date (14, 16), access date (18), write time and date (22, 24).
  if (!IsTime(e.Le16(14)) || !IsDate(e.Le16(16)) || !IsDate(e.Le16(18)) || !IsTime(e.Le16(22)) ||
      !IsDate(e.Le16(24)))
    return false;
  if (e.Le16(20) > 0x0FFF) return false;  // 28-bit cluster numbers
  const std::uint32_t cluster = ClusterOf(e);
  // Dot entries must be folders; their names would fail the character check below, which rejects
  // ".".
  if (IsDotName(e, 1) || IsDotName(e, 2)) return (attributes & kFolderBit) != 0;
  if (e[0] != kDeletedMark && e[0] != 0x05 && !kShortNameChars[e[0]]) return false;
  if (e[0] == ' ') return false;
  for (int i = 1; i < 11; ++i)
    if (!kShortNameChars[e[i]]) return false;
  if (attributes & kVolumeLabel) return attributes == kVolumeLabel || attributes == 0x28;
  if (attributes & kFolderBit) return e.Le32(28) == 0;
  // A file with data has its first cluster (a deleted one may have lost it).
  return e.Le32(28) == 0 || cluster >= 2 || e[0] == kDeletedMark;
}

std::uint8_t ShortNameChecksum(const std::uint8_t* name) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// "IMG_0001.JPG", lower case where the entry's flags say (Windows NT's and
// Linux's way of keeping "a.jpg" without a long name).
std::string ShortName(Entry e) {
  auto part = [&](int from, int length, bool lower) {
    std::string text;
    for (int i = from; i < from + length; ++i) {
      char c = static_cast<char>(e[i]);
      // Code-page bytes, and a first byte that is the deletion mark or 0x05, show as "_".
      if (e[i] >= 0x80 || (i == 0 && (e[i] == kDeletedMark || e[i] == 0x05))) c = '_';
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  // "IMG_0001JPG" gives "IMG_0001.JPG", or "IMG_0001.jpg" with flag 0x10; with a blank extension
  // no dot is added.
  std::string name = part(0, 8, e[12] & 0x08);
  const std::string extension = part(8, 3, e[12] & 0x10);
  if (!extension.empty()) name += "." + extension;
  return name;
}

// The long name whose pieces stand right before entry index at (in window
// order), when they chain to it; empty when there is none.
std::u16string LongName(std::span<const std::uint8_t, 2 * kSectorSize> window, std::size_t first,
                        std::size_t at) {
  const Entry shortEntry = Entry::At(window, at);
  const bool deleted = shortEntry[0] == kDeletedMark;
  std::array<std::uint8_t, 11> name;
  std::memcpy(name.data(), shortEntry.Bytes().data(), name.size());
  std::u16string text;
  int pieces = 0;
  bool complete = false;
  std::optional<std::uint8_t> checksum;
  // Walks back from the entry before the short one, never before first, for at most 20 pieces.
  for (std::size_t j = at; j-- > first && pieces < kMaxLongNamePieces;) {
    const Entry piece = Entry::At(window, j);
    if (piece[11] != kLongName || !IsLongNamePiece(piece)) break;
    // A live name's pieces count 1, 2, 3 going backwards; a deleted name's pieces must all carry
    // the mark.
    if (deleted ? piece[0] != kDeletedMark : (piece[0] & 0x3F) != pieces + 1) break;
    if (checksum && piece[13] != *checksum) break;
    checksum = piece[13];
    ++pieces;
    static constexpr std::size_t kUnits[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    bool ended = false;
    for (const std::size_t unit : kUnits) {
      const std::uint16_t code = piece.Le16(unit);
      if (code == 0) ended = true;
      // The piece nearest the short entry holds the start of the name, so appending in this order
      // builds it front to back.
      if (!ended) text += static_cast<char16_t>(code);
    }
    if (!deleted && (piece[0] & 0x40)) {
      complete = true;
      break;
    }
    // A terminator ends the walk; a live name that ends here without the last-piece flag stays
    // incomplete.
    if (ended) break;
  }
  // A deleted name's pieces lost their order numbers: they end where the
  // entries before them are no pieces of theirs.
  if (deleted) complete = pieces > 0;
  if (!complete || !checksum || text.empty()) return {};
  // A live name counts only if its checksum matches the short name.
  if (!deleted) return ShortNameChecksum(name.data()) == *checksum ? text : std::u16string();
  // The deleted entry's first character is gone: the one that makes the
  // checksum hold, the long name's own first (in upper case) tried first.
  const char16_t lead = text[0] >= u'a' && text[0] <= u'z' ? text[0] - u'a' + u'A' : text[0];
  // For "photo.jpg" whose short name lost its "P", "P" is tried before any other character.
  if (lead < 0x80) {
    name[0] = static_cast<std::uint8_t>(lead);
    if (ShortNameChecksum(name.data()) == *checksum) return text;
  }
  // Otherwise the first allowed character that makes the checksum hold is taken.
  for (int c = 0x21; c < 0x100; ++c) {
    if (!kShortNameChars[c]) continue;
    name[0] = static_cast<std::uint8_t>(c);
    if (ShortNameChecksum(name.data()) == *checksum) return text;
  }
  return {};
}

}  // namespace

bool IsFatDirectorySector(SectorView sector) {
  bool any = false, free = false;
  for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
    const Entry e = Entry::At(sector, i);
    if (e[0] == 0) {
      free = true;
      continue;
    }
    // As in exFAT, every entry after the first free one must be free too.
    if (free) return false;
    if (e[11] == kLongName) {
      if (!IsLongNamePiece(e)) return false;
    } else if (!IsShortEntry(e)) {
      return false;
    }
    any = true;
  }
  return any;
}

std::optional<FatDotEntry> FatDotsOf(SectorView sector, std::uint64_t number) {
  const Entry dot = Entry::At(sector, 0), dotDot = Entry::At(sector, 1);
  if (!IsDotName(dot, 1) || !IsDotName(dotDot, 2) || !(dot[11] & kFolderBit) ||
      !(dotDot[11] & kFolderBit))
    return std::nullopt;
  // "." holds the folder's own cluster, which must be at least 2; ".."'s cluster is passed on as
  // read.
  if (ClusterOf(dot) < 2) return std::nullopt;
  return FatDotEntry{number, ClusterOf(dot), ClusterOf(dotDot)};
}

void ReadFatEntries(std::span<const std::uint8_t, 2 * kSectorSize> window, bool withPrevious,
                    std::uint64_t number, std::uint64_t runStart, LeftoverEntries& out) {
  // Long names may reach back into the sector before only when the window holds it.
  const std::size_t first = withPrevious ? 0 : kEntriesPerSector;
  for (std::size_t at = kEntriesPerSector; at < 2 * kEntriesPerSector; ++at) {
    const Entry e = Entry::At(window, at);
    // A zero first byte marks the directory's end, so no later entry is read.
    if (e[0] == 0) break;
    const std::uint8_t attributes = e[11];
    if (attributes == kLongName || (attributes & kVolumeLabel) || IsDotName(e, 1) ||
        IsDotName(e, 2))
      continue;
    const std::uint32_t cluster = ClusterOf(e);
    const std::uint32_t size = e.Le32(28);
    const bool folder = attributes & kFolderBit;
    // Files need a first cluster and a size; folders need only the cluster.
    if (cluster < 2 || (!folder && size == 0)) continue;

    LeftoverEntry entry;
    entry.kind = LeftoverKind::Fat;
    entry.sector = number;
    entry.runStart = runStart;
    entry.firstCluster = cluster;
    entry.size = size;
    if (e[0] == kDeletedMark) entry.flags |= LeftoverEntry::kDeleted;
    if (folder) entry.flags |= LeftoverEntry::kFolder;
    if (const auto time = DosTimeToUnix(e.Le16(24), e.Le16(22))) {
      entry.modified = *time;
      entry.flags |= LeftoverEntry::kHasTime;
    }
    const std::u16string longName = LongName(window, first, at);
    std::string name;
    if (longName.empty())
      name = ShortName(e);
    else
      AppendUtf16(longName, name);
    if (!out.Add(entry, name)) return;
  }
}

std::optional<std::int64_t> DosTimeToUnix(std::uint16_t date, std::uint16_t time,
                                          std::optional<int> utcOffsetMinutes) {
  if (date == 0 || !IsDate(date) || !IsTime(time)) return std::nullopt;
  std::tm fields{};
  // Years count from 1980 and tm_year from 1900, so a year field of 0 gives 80.
  fields.tm_year = (date >> 9) + 80;
  fields.tm_mon = (date >> 5 & 0x0F) - 1;
  fields.tm_mday = date & 0x1F;
  fields.tm_hour = time >> 11;
  fields.tm_min = time >> 5 & 0x3F;
  fields.tm_sec = (time & 0x1F) * 2;
  if (utcOffsetMinutes) {
    // With an offset the fields are read as UTC and the offset is subtracted: 12:00 stamped at +60
    // minutes is 11:00 UTC.
    const time_t utc = timegm(&fields);
    if (utc == -1) return std::nullopt;
    return static_cast<std::int64_t>(utc) - std::int64_t{*utcOffsetMinutes} * 60;
  }
  // Without an offset the time is local, and mktime decides whether daylight saving applies.
  fields.tm_isdst = -1;
  const time_t local = std::mktime(&fields);
  if (local == -1) return std::nullopt;
  return static_cast<std::int64_t>(local);
}

}  // namespace brindlewick
