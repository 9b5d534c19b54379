#include "carving/formats/Tiff.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "carving/SectorBytes.h"

namespace brindlewick {

namespace {

// A TIFF header (either byte order) whose first directory, inside the sector,
// has a Make tag whose text, also inside the sector, starts with make.
bool TiffMakeStartsWith(SectorView s, std::string_view make) {
  const bool little = TextAt(s, 0, std::string_view("II*\0", 4));
  const bool big = TextAt(s, 0, std::string_view("MM\0*", 4));
  if (!little && !big) return false;
  const auto u16 = [&](std::uint64_t at) { return little ? Le16(s, at) : Be16(s, at); };
  const auto u32 = [&](std::uint64_t at) { return little ? Le32(s, at) : Be32(s, at); };
  const std::uint32_t directory = u32(4);
  if (directory < 8 || !InSector(directory, 2)) return false;
  const std::uint16_t entries = u16(directory);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = directory + 2 + std::uint64_t{i} * 12;
    if (!InSector(entry, 12)) return false;
    if (u16(entry) != 0x010F) continue;
    const std::uint32_t count = u32(entry + 4);
    // Texts of up to four bytes sit in the entry itself.
    const std::uint64_t text = count <= 4 ? entry + 8 : u32(entry + 8);
    return count >= make.size() && TextAt(s, text, make);
  }
  return false;
}

// The TIFF's first directory, read as far as 64 KiB into the file, has a Make
// entry whose text starts with one of the makers.
bool TiffMakeIsOneOf(FileBytes& b, std::initializer_list<std::string_view> makers) {
  constexpr std::uint64_t kHead = 64 * 1024;
  const bool big = b.Is(0, "MM\0*", 4);
  if (!big && !b.Is(0, "II*\0", 4)) return false;
  const auto directory = b.U32(4, big);
  if (!directory || *directory < 8 || *directory >= kHead) return false;
  const auto entries = b.U16(*directory, big);
  if (!entries || *entries == 0 || *entries > 1000) return false;
  for (std::uint32_t i = 0; i < *entries; ++i) {
    const std::uint64_t entry = *directory + 2 + 12 * std::uint64_t{i};
    if (entry + 12 > kHead) return false;
    if (b.U16(entry, big) != 0x010F) continue;
    const auto count = b.U32(entry + 4, big);
    if (!count) return false;
    const std::uint64_t text = *count <= 4 ? entry + 8 : b.U32(entry + 8, big).value_or(kHead);
    for (const std::string_view maker : makers) {
      if (*count >= maker.size() && text < kHead && b.Is(text, maker.data(), maker.size()))
        return true;
    }
    return false;
  }
  return false;
}

// Directories, values, strips, tiles, embedded JPEGs, sub-directories, the
// EXIF, GPS and interoperability directories, and a Nikon maker note's own
// directories. Camera raw files end on a word boundary (the pad byte).
FileEnd WalkTiff(FileBytes& b, bool padded) {
  const bool big = b.Is(0, "MM", 2);
  if (!big && !b.Is(0, "II", 2)) return {};
  static constexpr std::array<std::uint32_t, 14> kTypeSize = {0, 1, 1, 2, 4, 8, 1,
                                                              1, 2, 4, 8, 4, 8, 4};
  constexpr int kMaxDirectories = 256;
  constexpr std::uint32_t kMaxEntries = 1000;
  std::uint64_t budget = 1 << 20;  // entries and array elements read, in all
  struct Directory {
    std::uint64_t at, base;  // offsets inside a maker note count from its own header
  };
  std::vector<Directory> directories;
  std::set<std::uint64_t> seen;
  if (const auto first = b.U32(4, big)) directories.push_back({*first, 0});
  std::uint64_t end = 8;
  const auto reach = [&](std::uint64_t to) { end = std::max(end, to); };
  struct Entry {
    std::uint32_t count, size;
    std::uint64_t data;
  };
  const auto read = [&](const Entry& e, std::uint32_t i) -> std::optional<std::uint32_t> {
    if (e.size == 2) {
      const auto v = b.U16(e.data + 2 * std::uint64_t{i}, big);
      return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
    }
    return b.U32(e.data + 4 * std::uint64_t{i}, big);
  };
  bool firstDirectory = true;
  std::uint64_t directoriesEnd = 8;  // the furthest byte of a directory read
  while (!directories.empty() && static_cast<int>(seen.size()) < kMaxDirectories) {
    const Directory directory = directories.back();
    directories.pop_back();
    const std::uint64_t at = directory.at + directory.base;
    if (directory.at < 8 || !seen.insert(at).second) continue;
    const bool isFirst = firstDirectory;
    firstDirectory = false;
    const auto entries = b.U16(at, big);
    if (!entries || *entries == 0 || *entries > kMaxEntries) {
      if (isFirst) return {};
      continue;  // a damaged sub-directory: what it points at is not known
    }
    if (budget < *entries) return Broken(0, directoriesEnd);
    budget -= *entries;
    std::map<std::uint16_t, Entry> tags;
    bool whole = true;
    for (std::uint32_t i = 0; i < *entries && whole; ++i) {
      const std::uint64_t e = at + 2 + 12 * std::uint64_t{i};
      const auto tag = b.U16(e, big), type = b.U16(e + 2, big);
      const auto count = b.U32(e + 4, big), value = b.U32(e + 8, big);
      if (!tag || !type || !count || !value) {
        whole = false;
        break;
      }
      const std::uint32_t unit = *type < kTypeSize.size() ? kTypeSize[*type] : 0;
      const std::uint64_t bytes = std::uint64_t{unit} * *count;
      const std::uint64_t data = bytes <= 4 ? e + 8 : directory.base + *value;
      if (bytes > 4) reach(data + bytes);
      tags[*tag] = {*count, unit, data};
    }
    if (!whole) {
      if (isFirst) return {};
      continue;
    }
    const std::uint64_t next = at + 2 + 12 * std::uint64_t{*entries};
    reach(next + 4);
    directoriesEnd = std::max(directoriesEnd, next + 4);
    if (const auto following = b.U32(next, big); following && *following)
      directories.push_back({*following, directory.base});
    for (const auto& [offsets, lengths] : {std::pair{273, 279}, std::pair{324, 325}}) {
      if (!tags.count(offsets) || !tags.count(lengths)) continue;
      const Entry& o = tags[offsets];
      const Entry& l = tags[lengths];
      const std::uint32_t count = std::min(o.count, l.count);
      if (budget < count) return Broken(0, directoriesEnd);
      budget -= count;
      for (std::uint32_t i = 0; i < count; ++i) {
        const auto offset = read(o, i), length = read(l, i);
        if (!offset || !length) return {};
        reach(directory.base + std::uint64_t{*offset} + *length);
      }
    }
    if (tags.count(513) && tags.count(514)) {
      const auto offset = b.U32(tags[513].data, big), length = b.U32(tags[514].data, big);
      if (offset && length) reach(directory.base + std::uint64_t{*offset} + *length);
    }
    for (const std::uint16_t pointer : {330, 34665, 34853, 40965, 33424, 17}) {
      // 17 is the preview directory of a Nikon maker note, and nothing outside one.
      if (!tags.count(pointer) || (pointer == 17 && directory.base == 0)) continue;
      for (std::uint32_t i = 0; i < tags[pointer].count && i < 64; ++i) {
        if (const auto sub = b.U32(tags[pointer].data + 4 * std::uint64_t{i}, big))
          directories.push_back({*sub, directory.base});
      }
    }
    // A Nikon maker note: "Nikon" 00 02 xx 00 00, then a TIFF header of its own.
    if (tags.count(37500) && b.Is(tags[37500].data, "Nikon\0", 6)) {
      const std::uint64_t base = tags[37500].data + 10;
      if (const auto inner = b.U32(base + 4, b.Is(base, "MM", 2));
          inner && b.Is(base, big ? "MM" : "II", 2))
        directories.push_back({*inner, base});
    }
  }
  if (padded) end += end & 1;
  return Declared(b, end, 8);
}

}  // namespace

bool IsTifStart(SectorView s) { return BytesAt<0>(s, "II*") || BytesAt<0>(s, "MM\0*"); }

bool IsTifStartDeep(SectorView s) {
  if (TextAt(s, 0, "II*")) return Le32(s, 4) >= 8;
  if (TextAt(s, 0, std::string_view("MM\0*", 4))) return Be32(s, 4) >= 8;
  return false;
}

bool IsNefStart(SectorView s) { return TiffMakeStartsWith(s, "NIKON"); }

bool IsDcrStart(SectorView s) {
  return TiffMakeStartsWith(s, "Kodak") || TiffMakeStartsWith(s, "KODAK");
}

bool IsNefFile(FileBytes& bytes) { return TiffMakeIsOneOf(bytes, {"NIKON"}); }

bool IsDcrFile(FileBytes& bytes) {
  return TiffMakeIsOneOf(bytes, {"Kodak", "KODAK", "EASTMAN KODAK"});
}

FileEnd TiffEnd(FileBytes& bytes) { return WalkTiff(bytes, false); }

FileEnd RawTiffEnd(FileBytes& bytes) { return WalkTiff(bytes, true); }

}  // namespace brindlewick
