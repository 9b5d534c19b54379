/*
 * Serves a volume's reads from a sector spool where the spool keeps the bytes, and from the
 * wrapped volume elsewhere. SpooledVolumes wraps only the drive letter it was given, and only when
 * a spool exists.
 */
#include "platform/SpooledVolume.h"

#include <algorithm>

namespace brindlewick {

// Whole: a short read would send its reader to read the sector after it
// alone, past the page cache, from the volume.
std::ptrdiff_t SpooledVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    std::span<std::uint8_t> rest = out.subspan(done);
    if (const std::size_t kept = spool_.Read(at, rest)) {
      done += kept;
      continue;
    }
    // The volume is asked only up to the next kept byte, so kept sectors come from the spool. When
    // nothing is kept ahead, NextKept's maximum leaves rest whole.
    rest = rest.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), spool_.NextKept(at) - at)));
    const std::ptrdiff_t got = Inner().ReadAt(at, rest);
    if (got < 0) return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < rest.size()) break;
  }
  return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t SpooledVolume::ReadSectorUncached(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) {
  // A sector comes from the spool only when it is kept whole; otherwise the volume reads it.
  if (const std::size_t kept = spool_.Read(offset, out); kept == out.size())
    return static_cast<std::ptrdiff_t>(kept);
  return Inner().ReadSectorUncached(offset, out);
}

OpenResult SpooledVolumes::Open(char letter) {
  OpenResult opened = volumes_.Open(letter);
  if (opened.volume && spool_ && letter == letter_)
    opened.volume = std::make_unique<SpooledVolume>(std::move(opened.volume), *spool_);
  return opened;
}

}  // namespace brindlewick
