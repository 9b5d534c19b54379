/*
 * Finds the first video track of AVC or HEVC samples in an ISO base media (MP4) movie box, lists
 * its samples by file offset, and checks sample bytes against that list. ForEachBox walks the
 * boxes that fill a range. ReadTrackBoxes descends each trak to its handler and sample table,
 * where ReadTable and ReadSampleEntry fill one Track from stsd, stco/co64, stsz and stsc.
 * SamplesOf joins those tables into sorted, non-overlapping sample ranges. WalkSamples then reads
 * those ranges as length-prefixed NAL units and reports how far the bytes held.
 */
#include "carving/formats/MovieIndex.h"

#include <algorithm>

#include "carving/EndWalk.h"

namespace brindlewick {

namespace {

// Packs a four-letter box type big-endian, the way the file stores it, so it compares directly
// with a U32 read; for example "trak" becomes 0x7472616B.
constexpr std::uint32_t Kind(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

// Boxes one container holds at most: a movie's few tracks, a table's few kinds.
constexpr int kMostChildren = 1024;
// Containers inside containers: moov, trak, mdia, minf, stbl, stsd's entry.
constexpr int kMostDepth = 6;

// content is the first byte after the box header (8 or 16 bytes), end is one past the box's last
// byte.
struct Box {
  std::uint32_t kind = 0;
  std::uint64_t content = 0;
  std::uint64_t end = 0;
};

// The boxes that fill [at, end), each handed to visit, which says whether to
// go on. False when they do not fill it, a read fails, or visit said no.
template <typename Visit>
bool ForEachBox(FileBytes& b, std::uint64_t at, std::uint64_t end, Visit&& visit) {
  for (int step = 0; at < end; ++step) {
    if (step >= kMostChildren || end - at < 8) return false;
    const auto size32 = b.U32(at, true);
    const auto kind = b.U32(at + 4, true);
    if (!size32 || !kind) return false;
    std::uint64_t size = *size32, header = 8;
    // A 32-bit size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size == 1) {
      const auto wide = b.U64Be(at + 8);
      if (!wide) return false;
      size = *wide;
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    // A size below its own header would not advance at, and one past end would overrun the parent,
    // so both count as not filling the range.
    if (size < header || size > end - at) return false;
    if (!visit(Box{*kind, at + header, at + size})) return false;
    at += size;
  }
  return true;
}

// One stsc entry: every chunk from firstChunk up to the next entry's firstChunk holds
// samplesPerChunk samples.
struct ChunkRun {
  std::uint32_t firstChunk = 0;  // from 1
  std::uint32_t samplesPerChunk = 0;
};

// What a track's boxes say, as they are read.
struct Track {
  bool video = false;
  // Set only for avc1, avc3, hvc1 or hev1 sample entries; others leave it false and the track is
  // passed over.
  bool nal = false;  // AVC or HEVC samples
  bool hevc = false;
  // Bytes in each NAL unit's length prefix, taken from avcC or hvcC; it stays 4 when no config box
  // is found.
  int lengthSize = 4;
  std::vector<std::uint64_t> chunks;
  std::vector<ChunkRun> runs;
  // Nonzero when stsz gives one size for every sample, in which case sizes stays empty.
  std::uint32_t fixedSize = 0;
  std::vector<std::uint32_t> sizes;
  std::uint64_t sampleCount = 0;
  // Each table box may appear once per track; a second one fails the read.
  bool haveChunks = false, haveRuns = false, haveSizes = false;
};

// A full box's entries of entrySize bytes after its version, flags and count
// (and skip more bytes before the count): the count bounded by the box.
std::optional<std::uint64_t> EntryCount(FileBytes& b, const Box& box, std::uint64_t skip,
                                        std::uint64_t entrySize) {
  const auto count = b.U32(box.content + 4 + skip, true);
  if (!count) return std::nullopt;
  // Room counts bytes after the count field, clamped to zero, so a count of entries that cannot
  // fit in the box is refused before any reserve.
  const std::uint64_t room = box.end - std::min(box.end, box.content + 8 + skip);
  if (*count > room / entrySize || *count > kMostMovieSamples) return std::nullopt;
  return *count;
}

bool ReadSampleEntry(FileBytes& b, const Box& stsd, Track& track) {
  if (EntryCount(b, stsd, 0, 8).value_or(0) == 0) return false;
  // The first entry: its header, then (for video) 78 bytes before its boxes.
  const std::uint64_t at = stsd.content + 8;
  const auto size = b.U32(at, true);
  const auto kind = b.U32(at + 4, true);
  if (!size || !kind || *size < 8 || *size > stsd.end - at) return false;
  const bool avc = *kind == Kind("avc1") || *kind == Kind("avc3");
  const bool hevc = *kind == Kind("hvc1") || *kind == Kind("hev1");
  if (!avc && !hevc) return true;  // a track whose samples cannot be told
  track.nal = true;
  track.hevc = hevc;
  const std::uint64_t end = at + *size;
  if (at + 86 > end) return false;
  ForEachBox(b, at + 86, end, [&](const Box& box) {
    const bool config = box.kind == (hevc ? Kind("hvcC") : Kind("avcC"));
    if (!config) return true;
    // The low two bits of this byte hold the length size minus one: byte 4 of avcC, byte 21 of
    // hvcC.
    const std::uint64_t field = box.content + (hevc ? 21 : 4);
    const auto byte = field < box.end ? b.U8(field) : std::nullopt;
    if (byte) track.lengthSize = (*byte & 3) + 1;
    // Stops at the first config box; ForEachBox's false result is ignored here.
    return false;
  });
  // A 3-byte length prefix is refused because LengthAt reads only 1, 2 or 4 bytes.
  return track.lengthSize != 3;
}

bool ReadTable(FileBytes& b, const Box& stbl, Track& track) {
  return ForEachBox(b, stbl.content, stbl.end, [&](const Box& box) {
    if (box.kind == Kind("stsd")) return ReadSampleEntry(b, box, track);
    if (box.kind == Kind("stco") || box.kind == Kind("co64")) {
      const bool wide = box.kind == Kind("co64");
      const auto count = EntryCount(b, box, 0, wide ? 8 : 4);
      if (!count || track.haveChunks) return false;
      track.haveChunks = true;
      track.chunks.reserve(*count);
      for (std::uint64_t i = 0, at = box.content + 8; i < *count; ++i) {
        std::optional<std::uint64_t> offset;
        if (wide) {
          offset = b.U64Be(at + i * 8);
        } else if (const auto narrow = b.U32(at + i * 4, true)) {
          offset = *narrow;
        }
        if (!offset) return false;
        track.chunks.push_back(*offset);
      }
      return true;
    }
    if (box.kind == Kind("stsz")) {
      const auto fixed = b.U32(box.content + 4, true);
      const auto count = b.U32(box.content + 8, true);
      if (!fixed || !count || *count > kMostMovieSamples || track.haveSizes) return false;
      track.haveSizes = true;
      track.fixedSize = *fixed;
      track.sampleCount = *count;
      if (*fixed != 0) return true;
      // With per-sample sizes, the entries start after the fixed size and count, so the count is
      // checked against the room from content + 12 and must match.
      if (EntryCount(b, box, 4, 4) != *count) return false;
      track.sizes.reserve(*count);
      for (std::uint64_t i = 0; i < *count; ++i) {
        const auto size = b.U32(box.content + 12 + i * 4, true);
        if (!size) return false;
        track.sizes.push_back(*size);
      }
      return true;
    }
    if (box.kind == Kind("stsc")) {
      const auto count = EntryCount(b, box, 0, 12);
      if (!count || track.haveRuns) return false;
      track.haveRuns = true;
      for (std::uint64_t i = 0, at = box.content + 8; i < *count; ++i) {
        const auto first = b.U32(at + i * 12, true);
        const auto samples = b.U32(at + i * 12 + 4, true);
        if (!first || !samples || *samples == 0) return false;
        // Runs must start at chunk 1 and rise strictly, which SamplesOf relies on to advance
        // through them in one pass.
        if (track.runs.empty() ? *first != 1 : *first <= track.runs.back().firstChunk) return false;
        track.runs.push_back({*first, *samples});
      }
      return true;
    }
    return true;
  });
}

// A container's boxes down to the sample table, with the handler on the way.
bool ReadTrackBoxes(FileBytes& b, const Box& container, Track& track, int depth) {
  if (depth > kMostDepth) return false;
  return ForEachBox(b, container.content, container.end, [&](const Box& box) {
    if (box.kind == Kind("mdia") || box.kind == Kind("minf"))
      return ReadTrackBoxes(b, box, track, depth + 1);
    if (box.kind == Kind("hdlr")) {
      const auto handler = b.U32(box.content + 8, true);
      if (!handler || box.content + 12 > box.end) return false;
      track.video = *handler == Kind("vide");
      return true;
    }
    // The stbl is read only when an hdlr seen earlier in the walk said vide; an stbl before any
    // handler is skipped and the track stays non-video.
    if (box.kind == Kind("stbl")) return !track.video || ReadTable(b, box, track);
    return true;
  });
}

// The track's samples by offset; empty when its tables do not agree.
std::optional<MovieIndex> SamplesOf(const Track& track) {
  if (!track.haveChunks || track.runs.empty() || !track.haveSizes || track.sampleCount == 0)
    return std::nullopt;
  MovieIndex index;
  index.lengthSize = track.lengthSize;
  index.hevc = track.hevc;
  index.samples.reserve(track.sampleCount);
  std::size_t run = 0;
  std::uint64_t sample = 0;
  for (std::size_t chunk = 0; chunk < track.chunks.size() && sample < track.sampleCount; ++chunk) {
    while (run + 1 < track.runs.size() && track.runs[run + 1].firstChunk <= chunk + 1) ++run;
    std::uint64_t offset = track.chunks[chunk];
    // A movie is 4 GiB at most; so are its offsets, and nothing wraps.
    if (offset > kLargestFind) return std::nullopt;
    for (std::uint32_t i = 0; i < track.runs[run].samplesPerChunk && sample < track.sampleCount;
         ++i, ++sample) {
      const std::uint32_t size = track.fixedSize ? track.fixedSize : track.sizes[sample];
      // Empty samples are left out of the list but still counted toward sampleCount.
      if (size != 0) index.samples.push_back({offset, size});
      offset += size;
    }
  }
  // The chunks must hold exactly the samples stsz counts, no fewer.
  if (sample != track.sampleCount || index.samples.empty()) return std::nullopt;
  std::sort(
      index.samples.begin(), index.samples.end(),
      [](const MovieIndex::Sample& a, const MovieIndex::Sample& b) { return a.offset < b.offset; });
  // After sorting, each sample must end at or before the next one starts; overlapping ranges make
  // the index unusable.
  for (std::size_t i = 1; i < index.samples.size(); ++i) {
    const auto& before = index.samples[i - 1];
    if (before.offset + before.size > index.samples[i].offset) return std::nullopt;
  }
  return index;
}

// A header an AVC or HEVC coder writes: the forbidden bit clear, a type in use.
bool SaneHeader(std::uint8_t first, std::optional<std::uint8_t> second, bool hevc) {
  if (first & 0x80) return false;
  if (!hevc) {
    const int type = first & 0x1F;
    // In AVC the low five bits are the unit type; only 1 to 23 pass.
    return type >= 1 && type <= 23;
  }
  // In HEVC the type is bits 1 to 6 of the first byte; the ranges 10 to 15 and 22 to 31 and types
  // above 40 fail, and the second byte's low three bits, the temporal id plus one, must not be
  // zero.
  const int type = (first >> 1) & 0x3F;
  return type <= 40 && (type < 10 || type > 15) && (type < 22 || type > 31) && second &&
         (*second & 7) != 0;
}

std::optional<std::uint32_t> LengthAt(FileBytes& b, std::uint64_t at, int size) {
  if (size == 4) return b.U32(at, true);
  if (size == 2) {
    const auto v = b.U16(at, true);
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
  }
  const auto v = b.U8(at);
  return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
}

}  // namespace

std::optional<MovieIndex> ReadMovieIndex(FileBytes& b, std::uint64_t at, std::uint64_t end) {
  // The range must be forward and no larger than kLargestMovieBox.
  if (end < at || end - at > kLargestMovieBox) return std::nullopt;
  std::optional<MovieIndex> found;
  const bool read = ForEachBox(b, at, end, [&](const Box& box) {
    if (box.kind != Kind("trak")) return true;
    Track track;
    if (!ReadTrackBoxes(b, box, track, 1)) return false;
    // Only the first video NAL track is used; visit returns false to stop the walk, and found
    // stays empty when its tables do not agree.
    if (track.video && track.nal) {
      found = SamplesOf(track);
      return false;
    }
    return true;
  });
  // A walk that stopped on bad boxes before any track was found gives no index; so does any read
  // failure, even after a track was found.
  if (b.Failed() || (!read && !found)) return std::nullopt;
  return found;
}

SampleWalk WalkSamples(FileBytes& b, const MovieIndex& index, std::size_t first, std::uint64_t from,
                       std::uint64_t until) {
  using K = SampleWalk::Kind;
  const int lengthSize = index.lengthSize;
  const std::uint64_t headerSize = index.hevc ? 2 : 1;
  // good starts at the first sample's offset, so a failure in its first unit reports good there.
  std::uint64_t good = first < index.samples.size() ? index.samples[first].offset : 0;
  bool past = false;
  const auto broke = [&](std::size_t i, std::uint64_t bad) {
    return SampleWalk{b.Failed() ? K::Unreadable : K::Broken, i, good, bad};
  };
  for (std::size_t i = first; i < index.samples.size(); ++i) {
    const MovieIndex::Sample& sample = index.samples[i];
    // Once a unit at or past from has been checked, the walk ends at the first sample starting at
    // or past until. The check happens only between samples, so a sample that straddles until is
    // checked to its end.
    if (past && sample.offset >= until) return {K::Until, i, good, good};
    const std::uint64_t end = sample.offset + sample.size;
    for (std::uint64_t at = sample.offset; at < end;) {
      const auto length = LengthAt(b, at, lengthSize);
      if (!length) return broke(i, at + lengthSize);
      // With lengthSize 4, a unit at 1000 with length 10 has its header at 1004 and the next unit
      // at 1014; the length must cover the header and stay inside the sample.
      const std::uint64_t next = at + lengthSize + *length;
      if (*length < headerSize || next > end) return broke(i, at + lengthSize);
      const auto head = b.U8(at + lengthSize);
      const auto second = index.hevc ? b.U8(at + lengthSize + 1) : std::nullopt;
      if (!head || (index.hevc && !second)) return broke(i, at + lengthSize + headerSize);
      if (!SaneHeader(*head, second, index.hevc)) return broke(i, at + lengthSize + headerSize);
      // good moves to just past each unit header that passes. In the example, that is 1005.
      good = at + lengthSize + headerSize;
      past = past || at >= from;
      at = next;
    }
  }
  // Every sample held: the index returned is one past the last sample, and good is past the last
  // header checked.
  return {K::Held, index.samples.size(), good, good};
}

}  // namespace brindlewick
