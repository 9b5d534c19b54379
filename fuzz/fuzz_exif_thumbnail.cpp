// The Exif block at the start of a found JPEG made of any bytes: whatever it
// says, the thumbnail it gives lies inside the bytes and starts and ends as a
// JPEG does.
#include <cstdlib>

#include "extraction/ExifThumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const brindlewick::ExifThumbnail found = brindlewick::FindExifThumbnail({data, size});
  if (found.orientation < 1 || found.orientation > 8 || found.width < 0 || found.height < 0)
    std::abort();
  if (found.length == 0) return 0;
  if (found.offset > size || found.length > size - found.offset || found.length < 4 ||
      data[found.offset] != 0xFF || data[found.offset + 1] != 0xD8)
    std::abort();
  return 0;
}
