/*
 * Opens AFF, VMDK, VHD and VHDX images through The Sleuth Kit and serves reads from them as a
 * Volume. Open maps the format to a TSK image type, checks that this build supports it, opens the
 * image and rejects one with no data. The TskImageVolume it returns owns the TSK_IMG_INFO handle
 * and closes it when destroyed. Failures come back as a message plus an errno value, with TSK's
 * own error text appended and then cleared.
 */
#include "platform/TskImageVolume.h"

#include <tsk/libtsk.h>

#include <cerrno>
#include <limits>

namespace brindlewick {

namespace {

TSK_IMG_TYPE_ENUM TskType(ImageFormat format) {
  switch (format) {
    case ImageFormat::Aff:
      return TSK_IMG_TYPE_AFF_ANY;
    case ImageFormat::Vmdk:
      return TSK_IMG_TYPE_VMDK_VMDK;
    case ImageFormat::Vhd:
    case ImageFormat::Vhdx:
      return TSK_IMG_TYPE_VHD_VHD;
    case ImageFormat::EnCase:  // read by EwfVolume
    case ImageFormat::Raw:
      break;
  }
  return TSK_IMG_TYPE_UNSUPP;
}

std::string LastTskError() {
  const char* text = tsk_error_get();
  std::string reason = text ? text : "";
  // TSK keeps its last error until it is reset, so clearing it here keeps an old message from
  // being appended to a later, unrelated failure.
  tsk_error_reset();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason.empty() ? "unknown error" : reason;
}

}  // namespace

OpenResult TskImageVolume::Open(const std::string& path, ImageFormat format) {
  const TSK_IMG_TYPE_ENUM type = TskType(format);
  if ((tsk_img_type_supported() & type) == 0) {
    return {nullptr,
            "cannot open " + path + ": this build of The Sleuth Kit cannot read a " +
                ImageFormatName(format),
            ENOTSUP};
  }
  // The last argument is the sector size TSK assumes for the image, 512 bytes.
  TSK_IMG_INFO* image = tsk_img_open_utf8_sing(path.c_str(), type, 512);
  if (!image) {
    return {nullptr,
            "cannot open " + path + ": the " + ImageFormatName(format) + " is damaged or not one (" +
                LastTskError() + ")",
            EIO};
  }
  // The handle is closed before returning, because only a constructed TskImageVolume would close
  // it later.
  if (image->size <= 0) {
    tsk_img_close(image);
    return {nullptr, "cannot open " + path + ": the " + ImageFormatName(format) + " holds no data",
            EIO};
  }
  return {std::unique_ptr<Volume>(
              new TskImageVolume(image, static_cast<std::uint64_t>(image->size))),
          {},
          0};
}

TskImageVolume::~TskImageVolume() { tsk_img_close(image_); }

std::ptrdiff_t TskImageVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // A read starting at or past the end returns 0 bytes: with mediaBytes_ 1000, offset 1000 yields
  // 0 and offset 999 goes on to TSK.
  if (offset >= mediaBytes_) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<TSK_OFF_T>::max())) return -1;
  const ssize_t n = tsk_img_read(image_, static_cast<TSK_OFF_T>(offset),
                                 reinterpret_cast<char*>(out.data()), out.size());
  // Failed reads clear TSK's error state so it does not linger into later calls.
  if (n < 0) tsk_error_reset();
  return n < 0 ? -1 : n;
}

}  // namespace brindlewick
