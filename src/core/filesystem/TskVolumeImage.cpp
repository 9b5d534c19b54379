#include "filesystem/TskVolumeImage.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

namespace brindlewick {

namespace {

constexpr std::size_t kSector = 512;

// TSK takes any structure that opens with its TSK_IMG_INFO, and hands that
// pointer back to the read and close callbacks.
struct ImageOverVolume {
  TSK_IMG_INFO info;
  Volume* volume;
  const std::atomic<bool>* stop;
  TskVolumeImage::ReadAllowance* allowance;
};

ImageOverVolume* Self(TSK_IMG_INFO* image) { return reinterpret_cast<ImageOverVolume*>(image); }

// Reads the piece at offset; a piece that cannot be read becomes zeros.
void ReadPieceOrZeros(Volume& volume, std::uint64_t offset, std::span<std::uint8_t> piece) {
  if (volume.ReadAt(offset, piece) == static_cast<std::ptrdiff_t>(piece.size())) return;
  if (offset % kSector == 0 && piece.size() == kSector &&
      volume.ReadSectorUncached(offset, piece) == static_cast<std::ptrdiff_t>(kSector))
    return;
  std::fill(piece.begin(), piece.end(), 0);
}

ssize_t ReadVolume(TSK_IMG_INFO* image, TSK_OFF_T offset, char* buffer, size_t length) {
  ImageOverVolume* self = Self(image);
  TskVolumeImage::ReadAllowance* allowance = self->allowance;
  if (offset < 0 || (self->stop && self->stop->load(std::memory_order_relaxed)) ||
      (allowance &&
       (allowance->spent >= allowance->limit || length > allowance->limit - allowance->spent))) {
    tsk_error_reset();
    tsk_error_set_errno(TSK_ERR_IMG_READ);
    tsk_error_set_errstr("read refused (stopped, out of allowance, or before the volume)");
    return -1;
  }
  if (allowance) allowance->spent += length;
  const auto start = static_cast<std::uint64_t>(offset);
  std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer), length);
  std::size_t done = 0;
  while (done < length) {
    const std::ptrdiff_t got = self->volume->ReadAt(start + done, out.subspan(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) break;  // the end of the volume
    // A failing read goes on sector by sector, so one bad sector costs TSK
    // that sector only and not the whole block it asked for.
    const std::uint64_t at = start + done;
    const std::size_t piece = std::min<std::size_t>(length - done, kSector - at % kSector);
    ReadPieceOrZeros(*self->volume, at, out.subspan(done, piece));
    done += piece;
  }
  return static_cast<ssize_t>(done);
}

void CloseVolume(TSK_IMG_INFO* image) { std::free(Self(image)); }

void DescribeVolume(TSK_IMG_INFO*, FILE* out) { std::fputs("Image Type: volume\n", out); }

}  // namespace

void TskVolumeImage::Closer::operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }

TskVolumeImage::TskVolumeImage(Volume& volume, std::uint64_t volumeBytes,
                               const std::atomic<bool>* stop, ReadAllowance* allowance) {
  if (volumeBytes == 0 ||
      volumeBytes > static_cast<std::uint64_t>(std::numeric_limits<TSK_OFF_T>::max()))
    return;
  // TSK_IMG_INFO holds TSK's read cache (2 MiB) and a lock: zeroed, on the heap.
  auto* self = static_cast<ImageOverVolume*>(std::calloc(1, sizeof(ImageOverVolume)));
  if (!self) return;
  self->volume = &volume;
  self->stop = stop;
  self->allowance = allowance;
  self->info.tag = TSK_IMG_INFO_TAG;
  TSK_IMG_INFO* image = tsk_img_open_external(self, static_cast<TSK_OFF_T>(volumeBytes), kSector,
                                              ReadVolume, CloseVolume, DescribeVolume);
  if (!image) {
    std::free(self);
    tsk_error_reset();
    return;
  }
  image_.reset(image);
}

}  // namespace brindlewick
