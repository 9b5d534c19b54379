#include "carving/formats/Png.h"

#include <algorithm>

#include "carving/ResumePoints.h"
#include "carving/SectorBytes.h"

namespace brindlewick {

bool IsPngStart(SectorView s) { return BytesAt<0>(s, "\x89PNG\r\n\x1A\n"); }

// A chunk whose checksum fails does not break the walk while the chain of
// chunks (types, lengths) holds on to IEND: a file damaged inside one chunk
// still ends where its structure says, and is told damaged. Its bytes from
// that chunk on are not checked: another file written over the chunk's data
// leaves the chain standing, and its start must still be found there.
FileEnd PngEnd(FileBytes& b) {
  std::optional<std::uint64_t> damaged;  // the first chunk whose checksum fails
  const auto flawed = [&](FileEnd end) {
    if (!damaged) return end;
    end.checked = std::min(end.checked, *damaged);
    end.checksumFailsAt = damaged;
    return end;
  };
  std::uint64_t at = 8;
  for (int step = 0; step < kMaxSteps; ++step) {
    const auto length = b.U32(at, true);
    if (!length) return flawed(Cut(b));
    if (*length > 0x7FFFFFFF) return Broken(damaged.value_or(at));
    for (int i = 4; i < 8; ++i) {
      const auto c = b.U8(at + i);
      if (!c) return flawed(Cut(b));
      if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')))
        return Broken(damaged.value_or(at));
    }
    // The stored checksum first: a length that runs past the limit is told
    // by one read, not by reading everything up to it.
    const auto stored = b.U32(at + 8 + *length, true);
    if (!stored) return flawed(Cut(b));
    const auto crc = b.Crc32(at + 4, 4 + std::uint64_t{*length});
    if (!crc) return flawed(Cut(b));
    if (*crc != *stored && !damaged) damaged = at;
    const bool last = b.Is(at + 4, "IEND", 4);
    at += 12 + std::uint64_t{*length};
    if (last) return flawed(Checked(b, at));
  }
  return Broken(damaged.value_or(at));
}

namespace {

class PngCheck final : public StructureCheck {
 public:
  StructureVerdict Check(FileBytes& b) override {
    points_.Clear();
    return Walk(b, 8, UINT64_MAX);
  }

  StructureVerdict Resume(FileBytes& b, std::uint64_t offset, std::uint64_t until) override {
    const auto* point = points_.AtOrBefore(offset);
    const std::uint64_t at = point ? point->offset : 8;
    points_.DropAfter(at);
    return Walk(b, at, until);
  }

 private:
  struct Nothing {};

  // A chunk that starts before until is checked to its end.
  StructureVerdict Walk(FileBytes& b, std::uint64_t at, std::uint64_t until) {
    for (int step = 0; step < kMaxSteps; ++step) {
      if (at >= until) return HeldUntil(at);
      points_.Add(at, {});
      const auto length = b.U32(at, true);
      if (!length) return StoppedReading(b, at);
      if (*length > 0x7FFFFFFF) return BrokeIn(at, at + 8);
      for (int i = 4; i < 8; ++i) {
        const auto c = b.U8(at + i);
        if (!c) return StoppedReading(b, at);
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return BrokeIn(at, at + 8);
      }
      const std::uint64_t next = at + 12 + std::uint64_t{*length};
      const auto stored = b.U32(next - 4, true);
      if (!stored) return StoppedReading(b, at);
      const auto crc = b.Crc32(at + 4, 4 + std::uint64_t{*length});
      if (!crc) return StoppedReading(b, at);
      if (*crc != *stored) return BrokeIn(at, next);
      if (b.Is(at + 4, "IEND", 4)) return HeldWhole(next);
      at = next;
    }
    return BrokeIn(at, at);
  }

  ResumePoints<Nothing> points_;
};

}  // namespace

std::unique_ptr<StructureCheck> MakePngCheck() { return std::make_unique<PngCheck>(); }

}  // namespace brindlewick
