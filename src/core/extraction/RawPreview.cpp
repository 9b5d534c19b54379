/*
 * Gets a showable picture of a camera raw file through LibRaw: its embedded thumbnail first, and,
 * when that is missing or in an unshowable form, a half-size 8-bit development of the raw data;
 * either result is turned into a RawPicture by FromProcessed.
 */
#include "extraction/RawPreview.h"

#include <libraw/libraw.h>

#include <memory>

namespace brindlewick {

namespace {

// LibRaw allocated the image, so LibRaw must free it too.
struct ProcessedFreer {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedFreer>;

RawPicture FromProcessed(const libraw_processed_image_t& image) {
  RawPicture picture;
  // Only JPEG thumbnails and 3-colour 8-bit bitmaps are accepted; anything else returns Kind::None
  // with an error.
  if (image.type == LIBRAW_IMAGE_JPEG) {
    picture.kind = RawPicture::Kind::Jpeg;
  } else if (image.type == LIBRAW_IMAGE_BITMAP && image.colors == 3 && image.bits == 8) {
    picture.kind = RawPicture::Kind::Rgb;
    picture.width = image.width;
    picture.height = image.height;
  } else {
    picture.error = "its preview is in a form that cannot be shown";
    return picture;
  }
  picture.bytes.assign(image.data, image.data + image.data_size);
  return picture;
}

RawPicture Failure(const char* what, int code) {
  RawPicture picture;
  picture.error = std::string(what) + ": " + libraw_strerror(code);
  return picture;
}

}  // namespace

RawPicture LoadRawPicture(const std::string& path) {
  // LibRaw's state is large; keep it off the stack.
  auto raw = std::make_unique<LibRaw>();
  if (const int opened = raw->open_file(path.c_str()); opened != LIBRAW_SUCCESS) {
    return Failure("not a camera raw file it can read", opened);
  }
  int error = 0;
  if (raw->unpack_thumb() == LIBRAW_SUCCESS) {
    const Processed thumb(raw->dcraw_make_mem_thumb(&error));
    if (thumb) {
      RawPicture picture = FromProcessed(*thumb);
      // A thumbnail of the wrong form is dropped, error and all, for the development below.
      if (picture.kind != RawPicture::Kind::None) return picture;
    }
  }
  raw->imgdata.params.half_size = 1;
  raw->imgdata.params.use_camera_wb = 1;
  // Eight bits per sample matches the bitmap check in FromProcessed.
  raw->imgdata.params.output_bps = 8;
  if (const int unpacked = raw->unpack(); unpacked != LIBRAW_SUCCESS) {
    return Failure("its raw data cannot be read", unpacked);
  }
  if (const int processed = raw->dcraw_process(); processed != LIBRAW_SUCCESS) {
    return Failure("its raw data cannot be developed", processed);
  }
  const Processed image(raw->dcraw_make_mem_image(&error));
  if (!image) return Failure("its raw data cannot be developed", error);
  return FromProcessed(*image);
}

}  // namespace brindlewick
