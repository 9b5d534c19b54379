#include "carving/formats/JpegEntropy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "carving/formats/Jpeg.h"

namespace brindlewick {

namespace {

using Kind = StructureVerdict::Kind;

constexpr std::uint64_t kNowhere = UINT64_MAX;
constexpr std::uint64_t kSnapshotSpacing = 4096;
constexpr std::size_t kMaxSnapshots = 256;
// States this close before a 4 KiB boundary are held, the last one kept.
constexpr std::uint64_t kSnapshotLead = 1024;
// The state held there is taken again only this many bytes on.
constexpr std::uint64_t kSnapshotSlack = 32;
// Kept at full density at the end, where the fragment point lies when a check breaks.
constexpr std::size_t kRecentSnapshots = 32;
constexpr int kMaxComponents = 4;
constexpr int kMaxBlocksPerMcu = 10;
constexpr std::size_t kMaxScans = 64;
// A progressive picture may give new tables before each of its scans.
constexpr std::size_t kMaxTableSets = kMaxScans;
constexpr int kMaxSegments = 4096;
// A progressive picture's refinement scans need to know which coefficients
// earlier scans made nonzero: one bit each, 8 bytes a block, for this many
// blocks at most (a 250-megapixel picture of one component).
constexpr std::uint64_t kMaxMaskBlocks = std::uint64_t{1} << 22;
// The changes to those bits kept to be undone when a resume goes back.
constexpr std::size_t kMaxUndo = std::size_t{1} << 19;
// A progressive scan's run of ends of band covers up to 32767 blocks in a few
// bits, so blocks are not bounded by bytes: a call may pass this many blocks
// a byte it decodes, and this many more, before it cannot tell. A real
// photo's scans pass a few blocks a byte; a hostile header declaring a huge
// picture of empty scans would cost seconds a find.
constexpr std::uint64_t kBlocksPerByte = 64;
constexpr std::uint64_t kBlocksAllowed = std::uint64_t{1} << 20;
// The bit buffer holds up to 8 bytes, each of which may have a stuffed zero
// after it: the bit being decoded lies at most this far before the next byte read.
constexpr std::uint64_t kBufferedBytes = 18;
constexpr int kFastBits = 9;
// Codes with their values up to this long are skipped by one look-up.
constexpr int kSkipBits = 11;

bool IsRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

struct HuffmanTable {
  // By the next 9 bits: code length << 8 | symbol; 0 where the code is longer.
  std::array<std::uint16_t, 1 << kFastBits> fast{};
  // Codes of 10 to 16 bits (canonical): the largest of each length, -1 for
  // none, and the index of its symbols less its first code.
  std::array<std::int32_t, 17> maxCode{};
  std::array<std::int32_t, 17> symbolBase{};
  std::array<std::uint8_t, 256> symbols{};
  // For AC tables, by the next 11 bits when a coefficient's code and value
  // fit in them: bits used | positions moved on << 4 (kEndOfBlock for the end
  // of block); 0 otherwise. The coefficients' values are not needed.
  std::array<std::uint16_t, 1 << kSkipBits> skip{};
  bool defined = false;
};

// Moves past any position a block can hold: the loop over the block ends, and
// where it ended tells an end of block from a run past the 64th coefficient.
constexpr int kEndOfBlock = 128;

// Canonical codes from the count of each length; false when they overflow
// their lengths (a table no encoder writes).
bool BuildTable(HuffmanTable& t, const std::array<std::uint8_t, 16>& counts,
                const std::array<std::uint8_t, 256>& symbols, bool ac) {
  t.fast.fill(0);
  t.skip.fill(0);
  t.symbols = symbols;
  std::int32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    t.symbolBase[length] = k - code;
    for (int i = 0; i < counts[length - 1]; ++i, ++code, ++k) {
      if (code >= (1 << length)) return false;
      if (length <= kFastBits) {
        const int shift = kFastBits - length;
        const auto entry = static_cast<std::uint16_t>(length << 8 | symbols[k]);
        std::fill_n(t.fast.begin() + (code << shift), 1 << shift, entry);
      }
      if (!ac || length > kSkipBits) continue;
      const int run = symbols[k] >> 4, size = symbols[k] & 15;
      int skip = 0;
      if (symbols[k] == 0x00) {
        skip = length | kEndOfBlock << 4;
      } else if (symbols[k] == 0xF0) {
        skip = length | 16 << 4;
      } else if (size > 0 && length + size <= kSkipBits) {
        skip = (length + size) | (run + 1) << 4;
      }
      const int shift = kSkipBits - length;
      std::fill_n(t.skip.begin() + (code << shift), 1 << shift, static_cast<std::uint16_t>(skip));
    }
    t.maxCode[length] = counts[length - 1] ? code - 1 : -1;
    code <<= 1;
  }
  t.defined = true;
  return true;
}

struct TableSet {
  std::array<HuffmanTable, 4> dc, ac;
  std::array<std::uint16_t, 4> quantDc{};  // 0: the table was not given
};

struct Component {
  std::uint8_t id = 0, h = 1, v = 1, quant = 0;
};

struct Frame {
  bool seen = false;
  int precision = 8;
  std::uint32_t width = 0, height = 0;
  int count = 0;
  std::array<Component, kMaxComponents> components{};
  int hMax = 1, vMax = 1;
  bool progressive = false;
};

// What a scan codes: all of each block, or in a progressive picture a
// band of its coefficients, first or refining them a bit more.
enum class ScanKind { Sequential, DcFirst, DcRefine, AcFirst, AcRefine };

struct Scan {
  ScanKind pass = ScanKind::Sequential;
  int ss = 0, se = 63, al = 0;  // the band and the bit position of a progressive scan
  int component = 0;            // of the frame, for a scan of one component
  std::uint64_t dataStart = 0;
  std::uint64_t mcus = 0;
  std::uint32_t restartInterval = 0;
  std::size_t tables = 0;  // its TableSet
  int count = 0;           // components
  std::array<std::uint8_t, kMaxComponents> dcTable{}, acTable{};
  std::array<std::int32_t, kMaxComponents> dcLimit{};
  int blocks = 0;  // per MCU, each with the scan component it belongs to
  std::array<std::uint8_t, kMaxBlocksPerMcu> blockComponent{};
  unsigned componentMask = 0;  // of the frame's components
};

// The entropy-coded data as bits, stuffed zeros taken out. At a marker (or
// where the bytes end) it stops taking bytes and feeds zeros, counted in
// fill: a decode that uses them ran out of data.
struct BitReader {
  std::uint64_t buffer = 0;  // the next bits, from the top
  int count = 0;
  int fill = 0;
  std::uint64_t pos = 0;  // the next byte to take
  std::uint64_t marker = kNowhere;
  std::uint8_t code = 0;  // the marker's
  bool cut = false;       // the bytes ended there (read failed, or the limit)
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

// What decoding needs to go on from an MCU boundary.
struct Snapshot {
  std::size_t scan = 0;
  std::uint64_t mcu = 0;
  std::uint64_t pos = 0;  // every bit held came from bytes before it
  std::uint64_t buffer = 0;
  int count = 0;
  int nextRestart = 0;
  std::uint64_t trusted = 0;
  std::array<std::int32_t, kMaxComponents> dc{};
  std::uint32_t endOfBands = 0;  // blocks a progressive AC scan's end-of-band run still covers
  std::uint64_t undo = 0;        // the coefficient bits' changes made before it
};

bool HasFF(std::uint64_t w) {
  const std::uint64_t x = ~w;
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

std::uint64_t LoadBigEndian(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

bool Fetch(BitReader& r, FileBytes& b) {
  const auto view = b.View(r.pos);
  if (view.empty()) return false;
  r.next = view.data();
  r.end = view.data() + view.size();
  return true;
}

[[gnu::noinline]] void Refill(BitReader& r, FileBytes& b) {
  while (r.count <= 56) {
    if (r.marker != kNowhere) {
      const int zeros = (64 - r.count) / 8 * 8;
      r.count += zeros;
      r.fill += zeros;
      return;
    }
    if (r.end - r.next >= 8) {
      const std::uint64_t w = LoadBigEndian(r.next);
      if (!HasFF(w)) {
        const int n = (64 - r.count) / 8;
        r.buffer |= (w >> r.count) & (~std::uint64_t{0} << (64 - r.count - 8 * n));
        r.count += 8 * n;
        r.next += n;
        r.pos += n;
        continue;
      }
    }
    if (r.next == r.end && !Fetch(r, b)) {
      r.marker = r.pos;
      r.cut = true;
      continue;
    }
    const std::uint8_t byte = *r.next++;
    ++r.pos;
    if (byte == 0xFF) {
      if (r.next == r.end && !Fetch(r, b)) {
        r.marker = r.pos - 1;
        r.cut = true;
        continue;
      }
      const std::uint8_t code = *r.next;
      if (code == 0xFF) continue;  // a fill byte: the next one is looked at anew
      if (code != 0x00) {
        r.marker = r.pos - 1;
        r.code = code;
        r.end = r.next;
        continue;
      }
      ++r.next;
      ++r.pos;
    }
    r.buffer |= std::uint64_t{byte} << (56 - r.count);
    r.count += 8;
  }
}

// The reader's bit buffer and bytes in hand, kept apart so that the decode
// holds them in registers; the reader itself is touched only on a refill that
// needs more than a plain 8-byte load.
struct HotBits {
  std::uint64_t buffer = 0;
  int count = 0;
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

HotBits Hot(const BitReader& r) { return {r.buffer, r.count, r.next, r.end}; }

void Spill(const HotBits& h, BitReader& r) {
  r.pos += static_cast<std::uint64_t>(h.next - r.next);
  r.next = h.next;
  r.end = h.end;
  r.buffer = h.buffer;
  r.count = h.count;
}

// Enough bits for a code of 16 and a value of 15.
inline void Need(HotBits& h, BitReader& r, FileBytes& b) {
  if (h.count >= 32) return;
  if (h.end - h.next >= 8) {
    const std::uint64_t w = LoadBigEndian(h.next);
    if (!HasFF(w)) {
      const int n = (64 - h.count) / 8;
      h.buffer |= (w >> h.count) & (~std::uint64_t{0} << (64 - h.count - 8 * n));
      h.count += 8 * n;
      h.next += n;
      return;
    }
  }
  Spill(h, r);
  Refill(r, b);
  h = Hot(r);
}

// A code of 10 to 16 bits at the top of buffer: its length << 8 | its symbol,
// or -1. Takes the bits by value, so that the decode keeps its own in registers.
[[gnu::noinline]] int DecodeLong(std::uint64_t buffer, const HuffmanTable& t) {
  const auto code = static_cast<std::int32_t>(buffer >> 48);
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const std::int32_t c = code >> (16 - length);
    if (c <= t.maxCode[length]) return length << 8 | t.symbols[t.symbolBase[length] + c];
  }
  return -1;
}

// Needs 16 bits in the buffer.
inline int DecodeSymbol(HotBits& h, const HuffmanTable& t) {
  int entry = t.fast[h.buffer >> (64 - kFastBits)];
  if (entry == 0) {
    entry = DecodeLong(h.buffer, t);
    if (entry < 0) return -1;
  }
  const int length = entry >> 8;
  h.buffer <<= length;
  h.count -= length;
  return entry & 0xFF;
}

struct BlockCoding {
  const HuffmanTable* dc = nullptr;
  const HuffmanTable* ac = nullptr;
  std::int32_t* predictor = nullptr;
  std::int32_t dcLimit = 0;
};

enum class Block {
  Held,
  Broken,  // no encoder could have written it
  // The DC value left its range: the blocks before may have been another
  // picture's, coded with the same tables and in step with this one's, whose
  // DC values differ by what they had reached where the data was joined.
  Drifted,
};

inline std::uint32_t TakeBits(HotBits& h, int count) {
  const auto bits = static_cast<std::uint32_t>(h.buffer >> (64 - count));
  h.buffer <<= count;
  h.count -= count;
  return bits;
}

// A block's DC difference.
inline Block DecodeDc(HotBits& h, BitReader& r, FileBytes& b, const BlockCoding& c, int maxDcSize) {
  Need(h, r, b);
  const int size = DecodeSymbol(h, *c.dc);
  if (size < 0 || size > maxDcSize) return Block::Broken;
  if (size > 0) {
    auto step = static_cast<std::int32_t>(TakeBits(h, size));
    if (step < (1 << (size - 1))) step -= (1 << size) - 1;
    *c.predictor += step;
  }
  if (*c.predictor > c.dcLimit || *c.predictor < -c.dcLimit) return Block::Drifted;
  return Block::Held;
}

// One block's coefficients.
inline Block DecodeBlock(HotBits& h, BitReader& r, FileBytes& b, const BlockCoding& c,
                         int maxDcSize, int maxAcSize) {
  if (const Block dc = DecodeDc(h, r, b, c, maxDcSize); dc != Block::Held) return dc;
  const HuffmanTable& ac = *c.ac;
  // A coefficient moves on past its run of zeros, a ZRL by 16, an end of
  // block past 128: the block ends right at 64, or at 128 and more.
  int k = 1;
  while (k < 64) {
    Need(h, r, b);
    std::uint16_t skip = ac.skip[h.buffer >> (64 - kSkipBits)];
    if (skip) {
      h.buffer <<= skip & 15;
      h.count -= skip & 15;
      k += skip >> 4;
      if (k >= 64) break;
      // At least 21 bits are left: enough for a second code the table skips.
      skip = ac.skip[h.buffer >> (64 - kSkipBits)];
      if (skip) {
        h.buffer <<= skip & 15;
        h.count -= skip & 15;
        k += skip >> 4;
        continue;
      }
      Need(h, r, b);
    }
    const int symbol = DecodeSymbol(h, ac);
    if (symbol < 0) return Block::Broken;
    const int run = symbol >> 4, bits = symbol & 15;
    if (symbol == 0x00) break;
    if (bits == 0 && run != 15) return Block::Broken;  // no such symbol
    if (bits > maxAcSize) return Block::Broken;
    k += run + 1;
    h.buffer <<= bits;
    h.count -= bits;
  }
  return k <= 64 || k >= kEndOfBlock ? Block::Held : Block::Broken;
}

// A progressive scan's band of one block, coded first: runs of zeros and
// values, or the end of the band for this block and a run of blocks after it.
// nonzero gains the coefficients coded here.
inline Block DecodeBandFirst(HotBits& h, BitReader& r, FileBytes& b, const HuffmanTable& ac,
                             const Scan& scan, int maxAcSize, std::uint32_t& endOfBands,
                             std::uint64_t& nonzero) {
  if (endOfBands > 0) {
    --endOfBands;
    return Block::Held;
  }
  for (int k = scan.ss; k <= scan.se;) {
    Need(h, r, b);
    const int symbol = DecodeSymbol(h, ac);
    if (symbol < 0) return Block::Broken;
    const int run = symbol >> 4, bits = symbol & 15;
    if (bits == 0) {
      if (run == 15) {
        k += 16;
        if (k > scan.se + 1) return Block::Broken;
        continue;
      }
      endOfBands = (1u << run) - 1;
      if (run) endOfBands += TakeBits(h, run);
      return Block::Held;
    }
    k += run;
    if (k > scan.se || bits > maxAcSize) return Block::Broken;
    TakeBits(h, bits);
    nonzero |= std::uint64_t{1} << k;
    ++k;
  }
  return Block::Held;
}

// The bits set, without a library call where the build does not assume
// the processor's own instruction.
inline int CountBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// The coefficients k to last (k <= 63) as bits.
inline std::uint64_t Band(int k, int last) {
  return (~std::uint64_t{0} << k) & (~std::uint64_t{0} >> (63 - last));
}

// A progressive scan's band of one block refined by a bit: a correction bit
// for each coefficient already nonzero, newly nonzero ones placed among the
// zeros.
inline Block DecodeBandRefinement(HotBits& h, BitReader& r, FileBytes& b, const HuffmanTable& ac,
                                  const Scan& scan, std::uint32_t& endOfBands,
                                  std::uint64_t& nonzero) {
  // The correction bits of the nonzero coefficients in bits, a bit each.
  const auto correct = [&](std::uint64_t bits) {
    for (int n = CountBits(nonzero & bits); n > 0; n -= 24) {
      Need(h, r, b);
      TakeBits(h, std::min(n, 24));
    }
  };
  int k = scan.ss;
  if (endOfBands == 0) {
    for (; k <= scan.se; ++k) {
      Need(h, r, b);
      const int symbol = DecodeSymbol(h, ac);
      if (symbol < 0) return Block::Broken;
      const int run = symbol >> 4, bits = symbol & 15;
      if (bits > 1) return Block::Broken;
      if (bits == 1) {
        TakeBits(h, 1);
      } else if (run != 15) {
        endOfBands = 1u << run;
        if (run) endOfBands += TakeBits(h, run);
        break;
      }
      // Past as many zeros as the run counts, to the next zero, correcting
      // the nonzero coefficients between.
      std::uint64_t zeros = ~nonzero & Band(k, scan.se);
      for (int i = 0; i < run && zeros; ++i) zeros &= zeros - 1;
      if (!zeros) return Block::Broken;
      const int at = std::countr_zero(zeros);
      correct(((std::uint64_t{1} << at) - 1) & (~std::uint64_t{0} << k));
      k = at;
      if (bits) nonzero |= std::uint64_t{1} << k;
    }
  }
  if (endOfBands > 0) {
    if (k <= scan.se) correct(Band(k, scan.se));
    --endOfBands;
  }
  return Block::Held;
}

class JpegEntropyCheck final : public StructureCheck {
 public:
  JpegEntropyCheck() {
    snapshots_.reserve(kMaxSnapshots);
    scans_.reserve(kMaxScans);
  }

  StructureVerdict Check(FileBytes& b) override {
    snapshots_.clear();
    Reset();
    return Run(b, kNowhere);
  }

  StructureVerdict Resume(FileBytes& b, std::uint64_t offset, std::uint64_t until) override {
    while (!snapshots_.empty() && snapshots_.back().pos > offset) snapshots_.pop_back();
    if (snapshots_.empty()) {
      Reset();
    } else {
      // The coefficients a progressive picture's refinement needs are as
      // they were there, or the check cannot tell.
      if (!UndoTo(snapshots_.back().undo)) return Unknown();
      Restore(snapshots_.back());
    }
    return Run(b, until);
  }

 private:
  enum class Phase { Segments, Data };

  void Reset() {
    frame_ = {};
    // Tables are built whole when given: forgetting them is enough.
    if (sets_.empty()) sets_.emplace_back();
    sets_.resize(1);
    for (HuffmanTable& t : sets_[0].dc) t.defined = false;
    for (HuffmanTable& t : sets_[0].ac) t.defined = false;
    sets_[0].quantDc.fill(0);
    setUsed_ = false;
    scans_.clear();
    scannedMask_ = 0;
    restartInterval_ = 0;
    phase_ = Phase::Segments;
    at_ = 0;
    verified_ = 0;
    afterScan_ = false;
    nextSnapshot_ = 0;
    pendingKept_ = false;
    for (auto& masks : nonzero_) masks.clear();
    undo_.clear();
    undoDropped_ = 0;
    endOfBands_ = 0;
  }

  void Restore(const Snapshot& s) {
    scans_.resize(s.scan + 1);
    const Scan& scan = scans_.back();
    sets_.resize(scan.tables + 1);
    setUsed_ = true;
    scannedMask_ = 0;
    for (const Scan& each : scans_) scannedMask_ |= each.componentMask;
    restartInterval_ = scan.restartInterval;
    phase_ = Phase::Data;
    mcu_ = s.mcu;
    dc_ = s.dc;
    endOfBands_ = s.endOfBands;
    nextRestart_ = s.nextRestart;
    trusted_ = s.trusted;
    bits_ = BitReader{};
    bits_.pos = s.pos;
    bits_.buffer = s.buffer;
    bits_.count = s.count;
    nextSnapshot_ = (s.pos / kSnapshotSpacing + 1) * kSnapshotSpacing;
    pendingKept_ = false;
  }

  Snapshot Capture(std::uint64_t pos, const HotBits& h) const {
    Snapshot s;
    s.scan = scans_.size() - 1;
    s.mcu = mcu_;
    s.pos = pos;
    s.buffer = h.buffer;
    s.count = h.count;
    s.nextRestart = nextRestart_;
    s.trusted = trusted_;
    s.dc = dc_;
    s.endOfBands = endOfBands_;
    s.undo = undoDropped_ + undo_.size();
    return s;
  }

  // At an MCU boundary: keeps the last state before each 4 KiB boundary (a
  // cluster's, where Resume is asked to go on), or the first after it when
  // the MCUs are too long to tell.
  void Pass(std::uint64_t pos, const HotBits& h) {
    if (pos < nextSnapshot_) {
      // Close enough: a resume from it decodes a few bytes more, and the
      // short blocks of a progressive scan are not each copied.
      if (nextSnapshot_ - pos <= kSnapshotLead &&
          (!pendingKept_ || pos >= pending_.pos + kSnapshotSlack)) {
        pending_ = Capture(pos, h);
        pendingKept_ = true;
      }
      return;
    }
    Keep(pendingKept_ ? pending_ : Capture(pos, h));
    pendingKept_ = false;
    nextSnapshot_ = (pos / kSnapshotSpacing + 1) * kSnapshotSpacing;
  }

  void Keep(const Snapshot& s) {
    if (snapshots_.size() == kMaxSnapshots) {
      // Half as dense further back: the states kept stay few, however long the file.
      const std::size_t older = snapshots_.size() - kRecentSnapshots;
      std::size_t w = 0;
      for (std::size_t i = 0; i < older; i += 2) snapshots_[w++] = snapshots_[i];
      for (std::size_t i = older; i < snapshots_.size(); ++i) snapshots_[w++] = snapshots_[i];
      snapshots_.resize(w);
    }
    snapshots_.push_back(s);
  }

  StructureVerdict Run(FileBytes& b, std::uint64_t until) {
    blocksPassed_ = 0;
    checkPassedAt_ = 4096;
    passedFrom_ = kNowhere;
    for (;;) {
      const auto verdict =
          phase_ == Phase::Segments ? ReadSegments(b, until) : DecodeScan(b, until);
      if (verdict) return *verdict;
    }
  }

  static StructureVerdict Whole(std::uint64_t end) { return {Kind::Whole, end, 0, 0}; }
  static StructureVerdict BrokenAt(std::uint64_t good, std::uint64_t bad) {
    return {Kind::Broken, 0, std::min(good, bad), bad};
  }
  static StructureVerdict Unknown() { return {}; }
  // The bytes ended (the limit) or could not be read while the structure held.
  static StructureVerdict CutAt(FileBytes& b, std::uint64_t good) {
    if (b.Failed()) return {Kind::Unreadable, 0, 0, 0};
    return BrokenAt(good, b.Limit());
  }
  std::uint64_t TrustedBefore(std::uint64_t bad) const {
    const std::uint64_t low =
        bad > kBufferedBytes + kJpegTrustMargin ? bad - kBufferedBytes - kJpegTrustMargin : 0;
    return std::max(trusted_, low);
  }

  std::optional<StructureVerdict> ReadSegments(FileBytes& b, std::uint64_t until) {
    if (at_ == 0) {
      if (!b.Is(0, "\xFF\xD8", 2)) return b.Failed() || b.HitLimit() ? CutAt(b, 0) : BrokenAt(0, 0);
      at_ = 2;
    }
    for (int step = 0; step < kMaxSegments; ++step) {
      if (verified_ >= until) return BrokenAt(verified_, at_);
      const auto ff = b.U8(at_), code = b.U8(at_ + 1);
      if (!ff || !code) return CutAt(b, verified_);
      if (*ff != 0xFF) return BrokenAt(verified_, at_);
      if (*code == 0xFF) {
        ++at_;
        continue;
      }
      if (*code == 0xD9) {
        const unsigned all = (1u << frame_.count) - 1;
        if (scans_.empty() || (scannedMask_ & all) != all) return BrokenAt(verified_, at_);
        return Whole(at_ + 2);
      }
      if (afterScan_ && IsRestart(*code)) {
        // Some encoders end the last interval with a restart marker too.
        afterScan_ = false;
        at_ += 2;
        continue;
      }
      afterScan_ = false;
      const bool scanned = !scans_.empty();
      if (!IsJpegSegmentMarker(*code) || (scanned && *code >= 0xE0 && *code <= 0xEF))
        return BrokenAt(verified_, at_);
      const auto length = b.U16(at_ + 2, true);
      if (!length) return CutAt(b, verified_);
      if (*length < 2) return BrokenAt(verified_, at_);
      verified_ = at_;
      const std::uint64_t body = at_ + 4, size = *length - 2u;
      std::optional<StructureVerdict> outcome;
      switch (*code) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
          outcome = ReadFrame(b, body, size, *code == 0xC2);
          break;
        case 0xC4:
          outcome = ReadHuffmanTables(b, body, size);
          break;
        case 0xDB:
          outcome = ReadQuantTables(b, body, size);
          break;
        case 0xDD: {
          const auto interval = b.U16(body, true);
          if (!interval) return CutAt(b, verified_);
          if (size != 2) return BrokenAt(verified_, at_);
          restartInterval_ = *interval;
          break;
        }
        case 0xDA:
          outcome = ReadScanHeader(b, body, size);
          if (!outcome) {
            at_ = body + size;
            StartScan(at_);
            return std::nullopt;
          }
          break;
        case 0xC3:  // lossless
        case 0xC5:  // the hierarchical ones
        case 0xC6:
        case 0xC7:
        case 0xC9:  // arithmetic coding
        case 0xCA:
        case 0xCB:
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case 0xDC:  // the height given after the first scan
        case 0xDE:
        case 0xDF:
          return Unknown();
        default:
          break;
      }
      if (outcome) return outcome;
      at_ += 2 + *length;
    }
    return BrokenAt(verified_, at_);
  }

  std::optional<StructureVerdict> ReadFrame(FileBytes& b, std::uint64_t at, std::uint64_t size,
                                            bool progressive) {
    if (frame_.seen) return Unknown();
    const auto precision = b.U8(at), count = b.U8(at + 5);
    const auto height = b.U16(at + 1, true), width = b.U16(at + 3, true);
    if (!precision || !height || !width || !count) return CutAt(b, verified_);
    if (*count > kMaxComponents || *height == 0) return Unknown();
    if ((*precision != 8 && *precision != 12) || *width == 0 || *count == 0 ||
        size != 6 + 3u * *count)
      return BrokenAt(verified_, at_);
    Frame f;
    f.seen = true;
    f.progressive = progressive;
    f.precision = *precision;
    f.width = *width;
    f.height = *height;
    f.count = *count;
    for (int i = 0; i < f.count; ++i) {
      const auto id = b.U8(at + 6 + 3 * i), sampling = b.U8(at + 7 + 3 * i),
                 quant = b.U8(at + 8 + 3 * i);
      if (!id || !sampling || !quant) return CutAt(b, verified_);
      Component& c = f.components[i];
      c.id = *id;
      c.h = *sampling >> 4;
      c.v = *sampling & 15;
      c.quant = *quant;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return BrokenAt(verified_, at_);
      f.hMax = std::max<int>(f.hMax, c.h);
      f.vMax = std::max<int>(f.vMax, c.v);
    }
    frame_ = f;
    return std::nullopt;
  }

  // Tables given after a scan change only the scans after it.
  std::optional<StructureVerdict> WritableSet(TableSet*& set) {
    if (setUsed_) {
      if (sets_.size() == kMaxTableSets) return Unknown();
      sets_.push_back(sets_.back());
      setUsed_ = false;
    }
    set = &sets_.back();
    return std::nullopt;
  }

  std::optional<StructureVerdict> ReadHuffmanTables(FileBytes& b, std::uint64_t at,
                                                    std::uint64_t size) {
    TableSet* set = nullptr;
    if (auto unknown = WritableSet(set)) return unknown;
    const std::uint64_t end = at + size;
    while (at < end) {
      const auto kind = b.U8(at);
      if (!kind) return CutAt(b, verified_);
      if ((*kind >> 4) > 1 || (*kind & 15) > 3 || end - at < 17) return BrokenAt(verified_, at_);
      std::array<std::uint8_t, 16> counts{};
      int total = 0;
      for (int i = 0; i < 16; ++i) {
        const auto n = b.U8(at + 1 + i);
        if (!n) return CutAt(b, verified_);
        counts[i] = *n;
        total += *n;
      }
      if (total > 256 || end - at - 17 < static_cast<std::uint64_t>(total))
        return BrokenAt(verified_, at_);
      std::array<std::uint8_t, 256> symbols{};
      for (int i = 0; i < total; ++i) {
        const auto s = b.U8(at + 17 + i);
        if (!s) return CutAt(b, verified_);
        symbols[i] = *s;
      }
      HuffmanTable& table = (*kind >> 4) ? set->ac[*kind & 15] : set->dc[*kind & 15];
      if (!BuildTable(table, counts, symbols, *kind >> 4)) return BrokenAt(verified_, at_);
      at += 17 + total;
    }
    return std::nullopt;
  }

  std::optional<StructureVerdict> ReadQuantTables(FileBytes& b, std::uint64_t at,
                                                  std::uint64_t size) {
    TableSet* set = nullptr;
    if (auto unknown = WritableSet(set)) return unknown;
    const std::uint64_t end = at + size;
    while (at < end) {
      const auto kind = b.U8(at);
      if (!kind) return CutAt(b, verified_);
      const bool wide = (*kind >> 4) == 1;
      const std::uint64_t bytes = 1 + (wide ? 128 : 64);
      if ((*kind >> 4) > 1 || (*kind & 15) > 3 || end - at < bytes) return BrokenAt(verified_, at_);
      const std::optional<std::uint16_t> first =
          wide ? b.U16(at + 1, true) : std::optional<std::uint16_t>(b.U8(at + 1));
      if (!first) return CutAt(b, verified_);
      set->quantDc[*kind & 15] = std::max<std::uint16_t>(*first, 1);
      at += bytes;
    }
    return std::nullopt;
  }

  std::optional<StructureVerdict> ReadScanHeader(FileBytes& b, std::uint64_t at,
                                                 std::uint64_t size) {
    const auto count = b.U8(at);
    if (!count) return CutAt(b, verified_);
    if (!frame_.seen || *count < 1 || *count > kMaxComponents || size != 4 + 2u * *count)
      return BrokenAt(verified_, at_);
    if (scans_.size() == kMaxScans) return Unknown();
    const TableSet& set = sets_.back();
    Scan s;
    s.count = *count;
    s.tables = sets_.size() - 1;
    s.restartInterval = restartInterval_;
    const auto ss = b.U8(at + 1 + 2 * s.count), se = b.U8(at + 2 + 2 * s.count),
               a = b.U8(at + 3 + 2 * s.count);
    if (!ss || !se || !a) return CutAt(b, verified_);
    if (const auto pass = ScanPass(*ss, *se, *a, s.count)) {
      s.pass = *pass;
    } else {
      return frame_.progressive ? BrokenAt(verified_, at_) : Unknown();
    }
    s.ss = *ss;
    s.se = *se;
    s.al = *a & 15;
    const bool dc = s.pass == ScanKind::Sequential || s.pass == ScanKind::DcFirst;
    const bool ac = s.pass == ScanKind::Sequential || s.pass == ScanKind::AcFirst ||
                    s.pass == ScanKind::AcRefine;
    const std::int32_t range = frame_.precision == 8 ? 1024 : 16384;
    for (int i = 0; i < s.count; ++i) {
      const auto id = b.U8(at + 1 + 2 * i), tables = b.U8(at + 2 + 2 * i);
      if (!id || !tables) return CutAt(b, verified_);
      int component = 0;
      while (component < frame_.count && frame_.components[component].id != *id) ++component;
      if (component == frame_.count || (s.componentMask & 1u << component) || (*tables >> 4) > 3 ||
          (*tables & 15) > 3)
        return BrokenAt(verified_, at_);
      s.componentMask |= 1u << component;
      s.dcTable[i] = *tables >> 4;
      s.acTable[i] = *tables & 15;
      if ((dc && !set.dc[s.dcTable[i]].defined) || (ac && !set.ac[s.acTable[i]].defined))
        return Unknown();
      s.component = component;
      const Component& c = frame_.components[component];
      const std::uint16_t q = set.quantDc[c.quant];
      // The DC coefficient is an 8x8 block's mean times 8, level-shifted:
      // within +-1024 for 8-bit samples; one step more for rounding (and for
      // the low bits a progressive first scan leaves out).
      s.dcLimit[i] = ((range / std::max<std::uint16_t>(q, 1) + 2) >> s.al) + 1;
      if (s.count == 1) {
        const std::uint64_t w = (std::uint64_t{frame_.width} * c.h + frame_.hMax - 1) / frame_.hMax;
        const std::uint64_t h =
            (std::uint64_t{frame_.height} * c.v + frame_.vMax - 1) / frame_.vMax;
        s.mcus = ((w + 7) / 8) * ((h + 7) / 8);
        s.blocks = 1;
        s.blockComponent[0] = 0;
      } else {
        for (int n = 0; n < c.h * c.v; ++n) {
          if (s.blocks == kMaxBlocksPerMcu) return BrokenAt(verified_, at_);
          s.blockComponent[s.blocks++] = static_cast<std::uint8_t>(i);
        }
      }
    }
    if (s.count > 1) {
      const std::uint64_t across = (frame_.width + 8u * frame_.hMax - 1) / (8u * frame_.hMax);
      const std::uint64_t down = (frame_.height + 8u * frame_.vMax - 1) / (8u * frame_.vMax);
      s.mcus = across * down;
    }
    if (s.pass == ScanKind::AcFirst || s.pass == ScanKind::AcRefine) {
      std::vector<std::uint64_t>& masks = nonzero_[s.component];
      if (masks.size() != s.mcus) {
        std::uint64_t held = s.mcus;
        for (const auto& other : nonzero_) held += other.size();
        if (held - masks.size() > kMaxMaskBlocks) return Unknown();
        masks.assign(s.mcus, 0);
      }
    }
    s.dataStart = at + size;
    scans_.push_back(s);
    setUsed_ = true;
    scannedMask_ |= s.componentMask;
    return std::nullopt;
  }

  // What a scan with this band and these bit positions codes; none for a
  // scan no encoder writes (or, in a sequential picture, one this check does not follow).
  std::optional<ScanKind> ScanPass(int ss, int se, int a, int count) const {
    const int ah = a >> 4, al = a & 15;
    if (!frame_.progressive) {
      if (ss == 0 && se == 63 && a == 0) return ScanKind::Sequential;
      return std::nullopt;
    }
    if (ah > 13 || al > 13 || (ah != 0 && ah != al + 1)) return std::nullopt;
    if (ss == 0) {
      if (se != 0) return std::nullopt;
      return ah == 0 ? ScanKind::DcFirst : ScanKind::DcRefine;
    }
    if (se < ss || se > 63 || count != 1) return std::nullopt;
    return ah == 0 ? ScanKind::AcFirst : ScanKind::AcRefine;
  }

  void StartScan(std::uint64_t dataStart) {
    phase_ = Phase::Data;
    mcu_ = 0;
    dc_.fill(0);
    endOfBands_ = 0;
    nextRestart_ = 0;
    trusted_ = dataStart;
    bits_ = BitReader{};
    bits_.pos = dataStart;
  }

  // Where the decode failed, with what the check is sure of before it.
  // Entropy-coded data that decoded cleanly on past where a marker belongs,
  // up to a restart or end marker before its place, or until a DC value
  // drifted out of range, may be another picture's in step with this one's
  // blocks, and so may any bits in a progressive refinement: the fragment
  // point may then lie anywhere after the last restart marker.
  StructureVerdict FailedAt(FileBytes& b, const BitReader& r, bool clean) const {
    const bool ranOut = r.count < r.fill;
    if (r.cut && ranOut) return CutAt(b, TrustedBefore(r.marker));
    // A marker shows with its second byte: the first may be the file's own.
    const std::uint64_t bad = r.marker != kNowhere ? r.marker + 1 : r.pos;
    const ScanKind pass = scans_.back().pass;
    const bool refining = pass == ScanKind::AcRefine || pass == ScanKind::DcRefine;
    const bool inStep = clean || refining || (ranOut && (IsRestart(r.code) || r.code == 0xD9));
    return BrokenAt(inStep ? trusted_ : TrustedBefore(bad), bad);
  }

  std::optional<StructureVerdict> DecodeScan(FileBytes& b, std::uint64_t until) {
    const Scan& scan = scans_.back();
    const TableSet& set = sets_[scan.tables];
    std::array<BlockCoding, kMaxBlocksPerMcu> coding;
    for (int i = 0; i < scan.blocks; ++i) {
      const int c = scan.blockComponent[i];
      coding[i] = {&set.dc[scan.dcTable[c]], &set.ac[scan.acTable[c]], &dc_[c], scan.dcLimit[c]};
    }
    const int maxDcSize = frame_.precision == 8 ? 11 : 15;
    const int maxAcSize = frame_.precision == 8 ? 10 : 14;
    switch (scan.pass) {
      case ScanKind::Sequential:
        return DecodeMcus(b, until, [&](HotBits& h, BitReader& r) {
          for (int i = 0; i < scan.blocks; ++i) {
            const Block block = DecodeBlock(h, r, b, coding[i], maxDcSize, maxAcSize);
            if (block != Block::Held) return block;
          }
          return Block::Held;
        });
      case ScanKind::DcFirst:
        return DecodeMcus(b, until, [&](HotBits& h, BitReader& r) {
          for (int i = 0; i < scan.blocks; ++i) {
            const Block block = DecodeDc(h, r, b, coding[i], maxDcSize);
            if (block != Block::Held) return block;
          }
          return Block::Held;
        });
      case ScanKind::DcRefine:
        return DecodeMcus(b, until, [&](HotBits& h, BitReader& r) {
          Need(h, r, b);
          TakeBits(h, scan.blocks);
          return Block::Held;
        });
      case ScanKind::AcFirst:
      case ScanKind::AcRefine: {
        const HuffmanTable& ac = *coding[0].ac;
        const bool first = scan.pass == ScanKind::AcFirst;
        std::uint64_t* const masks = nonzero_[scan.component].data();
        return DecodeMcus(b, until, [&](HotBits& h, BitReader& r) {
          if (first && endOfBands_ > 1) {
            // The blocks a run of ends of band covers hold nothing new: all
            // but the last before a restart marker or the scan's end are passed at once.
            std::uint64_t next = scan.mcus;
            if (scan.restartInterval)
              next = std::min(next, (mcu_ / scan.restartInterval + 1) * scan.restartInterval);
            const std::uint64_t skipped = std::min<std::uint64_t>(endOfBands_ - 1, next - mcu_ - 1);
            mcu_ += skipped;
            endOfBands_ -= static_cast<std::uint32_t>(skipped);
          }
          if (!first && endOfBands_ > 1) {
            // Blocks of the run with no nonzero coefficient in the band take
            // no correction bit: passed in one go, up to the run's last one
            // before a restart marker or the scan's end.
            std::uint64_t next = scan.mcus;
            if (scan.restartInterval)
              next = std::min(next, (mcu_ / scan.restartInterval + 1) * scan.restartInterval);
            const std::uint64_t band = Band(scan.ss, scan.se);
            while (endOfBands_ > 1 && mcu_ + 1 < next && (masks[mcu_] & band) == 0) {
              ++mcu_;
              --endOfBands_;
              ++blocksPassed_;
            }
          }
          std::uint64_t nonzero = masks[mcu_];
          const std::uint64_t before = nonzero;
          const Block block =
              first ? DecodeBandFirst(h, r, b, ac, scan, maxAcSize, endOfBands_, nonzero)
                    : DecodeBandRefinement(h, r, b, ac, scan, endOfBands_, nonzero);
          if (nonzero != before) SetNonzero(scan.component, mcu_, before, nonzero);
          return block;
        });
      }
    }
    return Unknown();
  }

  // A coefficient of the block became nonzero: the change is kept to be
  // undone by a resume from before it.
  void SetNonzero(int component, std::uint64_t block, std::uint64_t before, std::uint64_t after) {
    if (undo_.size() == kMaxUndo) {
      const std::size_t dropped = kMaxUndo / 2;
      undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(dropped));
      undoDropped_ += dropped;
    }
    undo_.push_back(
        {static_cast<std::uint32_t>(block), static_cast<std::uint8_t>(component), before});
    nonzero_[component][block] = after;
  }

  // Undoes the changes after the count of them made; false when some of
  // them were no longer kept.
  bool UndoTo(std::uint64_t made) {
    if (made < undoDropped_) return false;
    while (undoDropped_ + undo_.size() > made) {
      const Undo& last = undo_.back();
      nonzero_[last.component][last.block] = last.before;
      undo_.pop_back();
    }
    return true;
  }

  // The scan's MCUs, each by decode(h, r), from the next one to the scan's
  // end marker, with its restart markers in sequence.
  template <typename Decode>
  std::optional<StructureVerdict> DecodeMcus(FileBytes& b, std::uint64_t until, Decode&& decode) {
    const Scan& scan = scans_.back();
    // Far enough past until that the margin of doubt ends after it. Nearly
    // any bits refine a progressive picture's coefficients: there the bytes
    // are told only by the marker after the scan's last block.
    const bool refining = scan.pass == ScanKind::AcRefine || scan.pass == ScanKind::DcRefine;
    const std::uint64_t stopAt = until == kNowhere || refining
                                     ? kNowhere
                                     : SaturatingAdd(until, kJpegTrustMargin + kBufferedBytes);
    BitReader r = bits_;
    r.next = r.end = nullptr;
    HotBits h = Hot(r);
    if (passedFrom_ == kNowhere) passedFrom_ = r.pos;
    const std::uint64_t total = scan.mcus;
    while (mcu_ < total) {
      if (r.marker == kNowhere) {
        const std::uint64_t pos = r.pos + static_cast<std::uint64_t>(h.next - r.next);
        if (pos + kSnapshotLead >= nextSnapshot_) Pass(pos, h);
        if (pos >= stopAt) return BrokenAt(TrustedBefore(pos), pos);
      }
      if (++blocksPassed_ >= checkPassedAt_ && r.marker == kNowhere) {
        checkPassedAt_ = blocksPassed_ + 4096;
        const std::uint64_t pos = r.pos + static_cast<std::uint64_t>(h.next - r.next);
        if (blocksPassed_ > kBlocksAllowed + kBlocksPerByte * (pos - std::min(pos, passedFrom_))) {
          Spill(h, r);
          return Unknown();
        }
      }
      const Block block = decode(h, r);
      if (block != Block::Held) {
        Spill(h, r);
        return FailedAt(b, r, block == Block::Drifted);
      }
      if (h.count < r.fill) {
        Spill(h, r);
        return FailedAt(b, r, false);
      }
      ++mcu_;
      if (scan.restartInterval && mcu_ % scan.restartInterval == 0 && mcu_ < total) {
        Spill(h, r);
        if (r.marker == kNowhere) Refill(r, b);
        // Only padding may be left before the marker.
        if (r.marker == kNowhere || r.count - r.fill >= 8) return FailedAt(b, r, true);
        if (r.cut) return CutAt(b, TrustedBefore(r.marker));
        if (r.code != 0xD0 + nextRestart_) return BrokenAt(trusted_, r.marker + 1);
        nextRestart_ = (nextRestart_ + 1) & 7;
        trusted_ = r.marker + 2;
        dc_.fill(0);
        endOfBands_ = 0;
        const std::uint64_t pos = r.marker + 2;
        r = BitReader{};
        r.pos = pos;
        h = Hot(r);
      }
    }
    Spill(h, r);
    if (r.marker == kNowhere) Refill(r, b);
    if (r.marker == kNowhere || r.count - r.fill >= 8) return FailedAt(b, r, true);
    if (r.cut) return CutAt(b, TrustedBefore(r.marker));
    phase_ = Phase::Segments;
    at_ = r.marker;
    verified_ = r.marker;
    afterScan_ = true;
    return std::nullopt;
  }

  Frame frame_;
  std::vector<TableSet> sets_;
  bool setUsed_ = false;  // a scan uses the last set: new tables go into a copy
  std::vector<Scan> scans_;
  unsigned scannedMask_ = 0;
  std::uint32_t restartInterval_ = 0;

  Phase phase_ = Phase::Segments;
  std::uint64_t at_ = 0;        // the next marker, among segments
  std::uint64_t verified_ = 0;  // the last marker found where the structure put it
  bool afterScan_ = false;

  std::uint64_t mcu_ = 0;
  std::uint64_t blocksPassed_ = 0;  // by this call, against the bytes it decoded
  std::uint64_t checkPassedAt_ = 0;
  std::uint64_t passedFrom_ = 0;  // where its decoding started
  std::array<std::int32_t, kMaxComponents> dc_{};
  int nextRestart_ = 0;
  std::uint64_t trusted_ = 0;  // the scan's header, or the last restart marker in sequence
  BitReader bits_;

  std::uint32_t endOfBands_ = 0;
  // By component and block, the coefficients earlier scans made nonzero,
  // for a progressive picture's refinement scans; and the changes to them.
  std::array<std::vector<std::uint64_t>, kMaxComponents> nonzero_;
  struct Undo {
    std::uint32_t block = 0;
    std::uint8_t component = 0;
    std::uint64_t before = 0;
  };
  std::vector<Undo> undo_;
  std::uint64_t undoDropped_ = 0;  // the oldest changes, no longer kept

  std::vector<Snapshot> snapshots_;
  std::uint64_t nextSnapshot_ = 0;
  Snapshot pending_;  // the last state seen close before nextSnapshot_
  bool pendingKept_ = false;
};

}  // namespace

std::unique_ptr<StructureCheck> MakeJpegStructureCheck() {
  return std::make_unique<JpegEntropyCheck>();
}

}  // namespace brindlewick
