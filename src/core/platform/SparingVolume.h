#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ForwardingVolume.h"
#include "platform/UnreadableSectors.h"

namespace brindlewick {

// A volume that spares a failing medium: a sector that failed once is kept in
// the medium's map, shared by every volume opened on it, and never asked of
// the device again; reads stop short of it and a read that starts on it
// fails at once.
//
// Through the kernel's page cache one bad sector fails every read of its
// 4 KiB page, the good sectors beside it too, and a read fails where it meets
// the first such page. So when a read fails (or stops short where the volume
// does not end), its sectors are read one by one, past the cache, and those
// that fail are kept: those of its first page, which failed it. A volume
// without a page cache (an image container) may fail a read whole wherever
// its bad sector lies: all its sectors are read one by one. The good sectors
// of a page that holds a known bad one are read past the cache from then on.
// Once a sector is known to fail, the volume reads no further ahead than
// asked, and forgets the pages the failed read left half read around it. A
// bad sector is thus asked of the device twice at most: by the read that
// failed, and alone. The good sectors read alone are kept until sectors are
// next read alone, so that the read after the bad sector does not ask them
// of the device a third time.
class SparingVolume final : public ForwardingVolume {
 public:
  SparingVolume(std::unique_ptr<Volume> volume, std::shared_ptr<UnreadableSectors> unreadable);

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  enum class StopAt {
    FirstFailure,
    EndOfFailedFirstPage,  // when a sector of the first page fails; else the end
    End,
  };
  // Where the bytes read one by one end: at a sector that failed, or at the
  // end of the volume or of the run.
  struct Singles {
    std::uint64_t end = 0;  // an offset on the volume
    bool failed = false;    // the sector at end failed
  };
  // Reads sectors [from, to) one by one into singles_, keeping those that
  // fail, up to the end of the volume or as stop says. Tells where the bytes
  // from sector wanted on end.
  Singles ReadSingly(std::uint64_t from, std::uint64_t to, StopAt stop, std::uint64_t wanted);
  // Keeps the sector as one that fails.
  void Keep(std::uint64_t sector);
  // Whether the volume reads past its cache, so that it has one.
  bool PastCache();
  // Past the cache where the volume can, else through it. Returns the bytes
  // read (fewer at the end of the volume) or -1.
  std::ptrdiff_t ReadOneSector(std::uint64_t sector, std::span<std::uint8_t> out);
  // Copies the bytes from offset that ReadSingly from sector from read into out.
  std::ptrdiff_t Deliver(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t from,
                         Singles read) const;
  // Copies the whole sectors from offset on that the last ReadSingly read
  // into out; 0 when it did not read the first of them.
  std::size_t DeliverKept(std::uint64_t offset, std::span<std::uint8_t> out) const;

  std::shared_ptr<UnreadableSectors> unreadable_;
  std::vector<std::uint8_t> singles_;
  std::uint64_t singlesFrom_ = 0;            // the sector singles_ starts with
  std::vector<bool> singlesRead_;            // which of its sectors were read whole
  std::uint64_t shortReadEnd_ = UINT64_MAX;  // where the last read stopped short
  int pastCache_ = -1;                       // whether the volume reads past its cache; -1 unknown
  bool readingAhead_ = true;
};

}  // namespace brindlewick
