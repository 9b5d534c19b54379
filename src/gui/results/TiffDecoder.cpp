/*
 * Decodes a TIFF held in memory with libtiff into a QImage. libtiff reads the bytes through the
 * callbacks below, which work on a Memory record kept on DecodeTiff's stack. Writing, closing and
 * mapping do nothing. Each open is made with options that cap any single allocation and silence
 * errors and warnings. The open handle and the options are freed by unique_ptr deleters on every
 * return path.
 */
#include "results/TiffDecoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// 64 MiB, the most libtiff may ask for in one allocation while reading.
constexpr tmsize_t kLargestAllocation = 64 << 20;
// Width times height must not pass this: 8000 x 5000 is just allowed, 8001 x 5000 is not. The RGBA
// picture of the largest one takes 160 MB.
constexpr std::uint64_t kLargestPicture = 40'000'000;  // pixels

// The read position over the caller's bytes, which must outlive the open TIFF.
struct Memory {
  const QByteArray& bytes;
  toff_t position = 0;
};

// Copies what lies between the position and the end, up to size bytes, and moves on by that much.
// A position at or past the end gives 0, which libtiff takes as the end of the data.
tmsize_t ReadMemory(thandle_t handle, void* out, tmsize_t size) {
  auto* memory = static_cast<Memory*>(handle);
  const toff_t available = static_cast<toff_t>(memory->bytes.size()) - std::min<toff_t>(memory->position, memory->bytes.size());
  const tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(available, static_cast<toff_t>(size)));
  std::memcpy(out, memory->bytes.constData() + memory->position, static_cast<std::size_t>(n));
  memory->position += static_cast<toff_t>(n);
  return n;
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

// SEEK_SET, or any other whence, counts from the start.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<Memory*>(handle);
  const toff_t base = whence == SEEK_CUR ? memory->position
                      : whence == SEEK_END ? static_cast<toff_t>(memory->bytes.size())
                                           : 0;
  memory->position = base + offset;
  return memory->position;
}

int CloseNothing(thandle_t) { return 0; }

toff_t SizeOfMemory(thandle_t handle) {
  return static_cast<toff_t>(static_cast<Memory*>(handle)->bytes.size());
}

int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// Returning non-zero stops libtiff from passing the message on to its global handlers, so nothing
// is printed.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

QImage DecodeTiff(const QByteArray& bytes) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return {};
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
  Memory memory{bytes};
  std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFClientOpenExt("found picture", "rm", &memory, ReadMemory, WriteNothing, SeekMemory,
                        CloseNothing, SizeOfMemory, MapNothing, UnmapNothing, options.get()));
  if (!tiff) return {};
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
      std::uint64_t{width} * height > kLargestPicture) {
    return {};
  }
  QImage picture(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  // A null picture means Qt could not allocate the pixels.
  if (picture.isNull()) return {};
  // libtiff packs each pixel as R, G, B, A bytes: the layout of Format_RGBA8888.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height,
                                 reinterpret_cast<std::uint32_t*>(picture.bits()),
                                 ORIENTATION_TOPLEFT, 0)) {
    return {};
  }
  return picture;
}
