#include "carving/formats/IsoMedia.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsMovStart(SectorView s) {
  const std::uint32_t size = Be32(s, 0);
  if (BytesAt<4>(s, "ftyp"))
    return BytesAt<8>(s, "qt  ") && size >= 20 && size <= 256 && size % 4 == 0;
  if (BytesAt<4>(s, "wide")) return size == 8;
  if (BytesAt<4>(s, "pnot")) return size == 20;
  if (BytesAt<4>(s, "moov") || BytesAt<4>(s, "mdat") || BytesAt<4>(s, "free") ||
      BytesAt<4>(s, "skip")) {
    return size >= 8;
  }
  return false;
}

namespace {

bool IsTopLevelBox(SectorView s, std::uint64_t at) {
  for (const std::string_view box : {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin",
                                     "moof", "sidx", "styp", "junk", "pnot"}) {
    if (TextAt(s, at, box)) return true;
  }
  return false;
}

// Major brands of movie files: ISO, MP4, 3GPP, AVC, Apple, Sony, Canon ...
// (not HEIF pictures, nor CR3 raw files).
bool IsMovieBrand(SectorView s) {
  for (const std::string_view brand :
       {"iso", "mp4", "mp7", "3gp", "3g2", "3ge", "3gg", "avc", "M4V", "M4A", "MSNV", "XAVC",
        "f4v ", "mmp4", "dash", "qt  ", "CAEP", "NDAS", "KDDI"}) {
    if (TextAt(s, 8, brand)) return true;
  }
  return false;
}

// An ftyp box with a movie brand, of a usual size, followed by a top-level
// box when that starts inside the sector.
bool IsMovieFtyp(SectorView s) {
  const std::uint32_t size = Be32(s, 0);
  if (!TextAt(s, 4, "ftyp") || size < 16 || size > 256 || size % 4 != 0 || !IsMovieBrand(s))
    return false;
  return size + 8 > kSectorSize || IsTopLevelBox(s, size + 4);
}

}  // namespace

bool IsIsoMediaStart(SectorView s) { return IsMovieFtyp(s) && !TextAt(s, 8, "qt  "); }

bool IsMovStartDeep(SectorView s) {
  if (IsMovieFtyp(s)) return true;
  const std::uint32_t size = Be32(s, 0);
  if (TextAt(s, 4, "moov")) return size >= 16 && (TextAt(s, 12, "mvhd") || TextAt(s, 12, "cmov"));
  if (TextAt(s, 4, "wide")) return size == 8 && TextAt(s, 12, "mdat");
  return TextAt(s, 4, "mdat") && size >= 16;
}

bool IsWeakMovStart(SectorView s) { return !TextAt(s, 4, "ftyp") && !TextAt(s, 4, "moov"); }

namespace {

// A box's size, 64-bit ones included, and the length of its header. A size
// of 0 ("to the end of the file") is given as it is.
struct BoxSize {
  std::uint64_t size = 0;
  std::uint64_t header = 8;
};

std::optional<BoxSize> SizeOfBox(FileBytes& b, std::uint64_t at) {
  const auto size32 = b.U32(at, true);
  if (!size32) return std::nullopt;
  if (*size32 != 1) return BoxSize{*size32, 8};
  const auto wide = b.U64Be(at + 8);
  if (!wide) return std::nullopt;
  return BoxSize{*wide, 16};
}

// Where the content of the last box inside [at, end) starts, when the boxes
// follow each other up to end exactly, each named by four printable
// characters.
std::optional<std::uint64_t> LastBoxContent(FileBytes& b, std::uint64_t at, std::uint64_t end) {
  std::uint64_t content = at;
  for (int step = 0; at < end; ++step) {
    if (step >= kMaxSteps || !IsChunkId(b, at + 4)) return std::nullopt;
    const auto box = SizeOfBox(b, at);
    if (!box || box->size < box->header) return std::nullopt;
    content = at + box->header;
    at = SaturatingAdd(at, box->size);
  }
  if (at != end) return std::nullopt;
  return content;
}

}  // namespace

// Top-level boxes of known kinds, 64-bit sizes included. A small box counts
// as checked when the next one follows it; the media data box, and the last
// box, are taken on their size. When the last box is the movie box and its
// own boxes fill it exactly (a camera's file, its media data before it),
// every box's size is confirmed by what follows it, and the file is its own
// up to the content of the movie box's last box: frames and sound inside its
// media data are not files.
FileEnd MovEnd(FileBytes& b) {
  static const std::set<std::string> kBoxes = {
      "ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid", "meta", "junk",
      "pict", "prfl", "moof", "mfra", "sidx", "styp", "pdin", "ssix", "prft", "emsg"};
  std::uint64_t at = 0, checked = 0, last = 0, lastHeader = 0;
  std::string lastKind;
  bool media = false, large = false, index = false;
  for (int step = 0; step < kMaxSteps && at < b.Limit(); ++step) {
    std::string kind;
    for (int i = 0; i < 4; ++i) {
      const auto c = b.U8(at + 4 + i);
      if (!c) break;
      kind += static_cast<char>(*c);
    }
    if (!kBoxes.count(kind)) break;
    const auto box = SizeOfBox(b, at);
    if (!box) break;
    const auto [size, header] = *box;
    if (size == 0 && kind == "mdat") return {std::nullopt, checked};  // "to the end of the file"
    if (size < header) break;
    media = media || kind == "moov" || kind == "mdat";
    index = index || kind == "moov" || kind == "moof";
    if (!large) checked = at + header;  // the box's own header; its content once the next is found
    large = large || size > kSmallChunk;
    last = at;
    lastHeader = header;
    lastKind = kind;
    at = SaturatingAdd(at, size);
  }
  if (!media || at == 0 || b.Failed()) return {std::nullopt, checked};
  if (lastKind == "moov" && at <= b.Limit()) {
    const auto content = LastBoxContent(b, last + lastHeader, at);
    if (content && !b.Failed()) {
      FileEnd whole = Declared(b, at, *content);
      whole.chained = whole.end.has_value();
      return whole;
    }
  }
  FileEnd end = Declared(b, at, checked);
  // Without its movie box (or a fragment's) a movie does not play: a camera
  // writes it after the media data, so a file in pieces loses it first.
  if (!index) end.missing = "its movie box (moov)";
  return end;
}

}  // namespace brindlewick
