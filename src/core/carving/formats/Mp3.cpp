#include "carving/formats/Mp3.h"

#include "carving/ResumePoints.h"
#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsMp3Start(SectorView s) {
  const std::uint8_t b1 = s[1];
  const std::uint8_t bitrate = s[2] >> 4;
  const std::uint8_t sampling = (s[2] >> 2) & 3;
  return s[0] == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 1) & 3) != 0 && bitrate != 0 &&
         bitrate != 15 && sampling != 3;
}

bool IsId3Start(SectorView s) {
  return TextAt(s, 0, "ID3") && s[3] >= 2 && s[3] <= 4 && s[4] == 0 && !(s[6] & 0x80) &&
         !(s[7] & 0x80) && !(s[8] & 0x80) && !(s[9] & 0x80);
}

bool IsMp3StartDeep(SectorView s) {
  if (TextAt(s, 0, "ID3")) return IsId3Start(s);
  if (!IsMp3Start(s)) return false;
  const std::uint32_t length = Mp3FrameLength(s[0], s[1], s[2]);
  if (length == 0) return false;
  if (length + 3 > kSectorSize) return true;
  const std::uint8_t* next = s.data() + length;
  return Mp3FrameLength(next[0], next[1], next[2]) != 0 && (next[1] & 0x1E) == (s[1] & 0x1E) &&
         ((next[2] >> 2) & 3) == ((s[2] >> 2) & 3);
}

bool IsWeakMp3Start(SectorView s) { return !TextAt(s, 0, "ID3"); }

namespace {

// The frames from at on with the same version, layer and sampling rate, each
// where the one before ends.
struct Mp3Chain {
  std::uint64_t end;   // past the last frame
  std::uint64_t last;  // where the last frame starts
  int frames;
};

Mp3Chain ChainMp3Frames(FileBytes& b, std::uint64_t at, int most) {
  Mp3Chain chain{at, at, 0};
  std::uint8_t kind = 0;
  while (chain.frames < most) {
    const auto b0 = b.U8(chain.end), b1 = b.U8(chain.end + 1), b2 = b.U8(chain.end + 2);
    if (!b0 || !b1 || !b2) break;
    const std::uint32_t length = Mp3FrameLength(*b0, *b1, *b2);
    const std::uint8_t thisKind = (*b1 & 0x1E) | ((*b2 >> 2) & 3) << 5;
    if (length == 0 || (chain.frames > 0 && thisKind != kind)) break;
    kind = thisKind;
    chain.last = chain.end;
    chain.end += length;
    ++chain.frames;
  }
  return chain;
}

// The size of the ID3v2 tag at at with its header (and footer), empty when
// the tag header is not one.
std::optional<std::uint64_t> Id3Size(FileBytes& b, std::uint64_t at) {
  if (!b.Is(at, "ID3", 3)) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = b.U8(at + 6 + i);
    if (!byte || (*byte & 0x80)) return std::nullopt;
    size = size << 7 | *byte;
  }
  const auto flags = b.U8(at + 5);
  return 10 + size + (flags && (*flags & 0x10) ? 10 : 0);
}

// The version, layer and sampling rate of a frame header, the same all along a file.
std::uint8_t FrameKind(std::uint8_t b1, std::uint8_t b2) {
  return static_cast<std::uint8_t>((b1 & 0x1E) | ((b2 >> 2) & 3) << 5);
}

class Mp3Check final : public StructureCheck {
 public:
  StructureVerdict Check(FileBytes& b) override {
    points_.Clear();
    std::uint64_t at = 0;
    for (int tags = 0; tags < 4 && b.Is(at, "ID3", 3); ++tags) {
      const auto tag = Id3Size(b, at);
      if (!tag) return {};
      at += *tag;
    }
    if (b.Failed()) return StoppedReading(b, at);
    return Walk(b, at, UINT64_MAX, std::nullopt);
  }

  StructureVerdict Resume(FileBytes& b, std::uint64_t offset, std::uint64_t until) override {
    const auto* point = points_.AtOrBefore(offset);
    if (!point) return Check(b);
    const std::uint64_t at = point->offset;
    const std::uint8_t kind = point->state;
    points_.DropAfter(at);
    return Walk(b, at, until, kind);
  }

 private:
  StructureVerdict Walk(FileBytes& b, std::uint64_t at, std::uint64_t until,
                        std::optional<std::uint8_t> kind) {
    std::optional<std::uint64_t> last;  // the frame before at, when this walk saw it
    for (int step = 0; step < kMaxSteps; ++step) {
      if (at >= until) return HeldUntil(at);
      const auto b0 = b.U8(at), b1 = b.U8(at + 1), b2 = b.U8(at + 2);
      if (!b0 || !b1 || !b2) return StoppedReading(b, at);
      const std::uint32_t length = Mp3FrameLength(*b0, *b1, *b2);
      if (length == 0 || (kind && FrameKind(*b1, *b2) != *kind)) {
        if (!kind) return {};
        if (b.Is(at, "TAG", 3) && at + 128 <= b.Limit()) return HeldWhole(at + 128);
        StructureVerdict broken = BrokeIn(last ? *last + 4 : at, at + 4);
        broken.mayEndAt = at;
        return broken;
      }
      kind = FrameKind(*b1, *b2);
      points_.Add(at, *kind);
      last = at;
      at += length;
    }
    return BrokeIn(at, at);
  }

  ResumePoints<std::uint8_t> points_;
};

}  // namespace

std::unique_ptr<StructureCheck> MakeMp3Check() { return std::make_unique<Mp3Check>(); }

bool IsMp3File(FileBytes& bytes) { return bytes.Is(0, "ID3", 3) || HasChainedMp3Frames(bytes, 4); }

// The tag counts as checked once frames follow it.
FileEnd Mp3End(FileBytes& b) {
  // Some files carry a second tag right after the first.
  std::uint64_t at = 0;
  for (int tags = 0; tags < 4 && b.Is(at, "ID3", 3); ++tags) {
    const auto tag = Id3Size(b, at);
    if (!tag) return tags == 0 ? FileEnd{} : Broken(0, at);
    at += *tag;
  }
  const Mp3Chain chain = ChainMp3Frames(b, at, kMaxSteps);
  if (chain.frames == 0 || b.Failed()) return Broken(0, chain.frames > 0 ? chain.last : 0);
  if (chain.end >= b.Limit()) return Cut(b);
  // Nothing tells that the last frame is whole, but a tag right after it; and
  // nothing tells that the tag is.
  if (b.Is(chain.end, "TAG", 3) && chain.end + 128 <= b.Limit())
    return Declared(b, chain.end + 128, chain.end + 3);
  return Declared(b, chain.end, chain.last);
}

std::uint32_t Mp3FrameLength(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) return 0;
  const int version = (b1 >> 3) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const int layer = (b1 >> 1) & 3;    // 1 III, 2 II, 3 I
  const int bitrateIndex = b2 >> 4, rateIndex = (b2 >> 2) & 3, padding = (b2 >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return 0;
  static constexpr int kBitrates[2][3][15] = {
      // MPEG 1: layers I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG 2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int layerIndex = 3 - layer;  // 0 I, 1 II, 2 III
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  if (layerIndex == 0) return static_cast<std::uint32_t>((12 * bitrate / rate + padding) * 4);
  const int factor = (layerIndex == 2 && !mpeg1) ? 72 : 144;
  return static_cast<std::uint32_t>(factor * bitrate / rate + padding);
}

bool HasChainedMp3Frames(FileBytes& bytes, int frames) {
  return ChainMp3Frames(bytes, 0, frames).frames >= frames;
}

}  // namespace brindlewick
