#include "extraction/VolumeHandle.h"

#include <utility>

namespace brindlewick {

VolumeHandle::VolumeHandle(VolumeSource& volumes, std::string driveLetter)
    : volumes_(volumes), driveLetter_(std::move(driveLetter)), reader_(volumes) {}

bool VolumeHandle::Open() {
  // A card pulled out between two finds is seen before the next is read.
  if (reader_.IsOpen() && !reader_.VolumeVanished()) return true;
  if (!reader_.OpenVolume(driveLetter_)) {
    bytes_.reset();
    return false;
  }
  // A container tells its size as opened; asked of the source, it would be
  // opened a second time.
  bytes_ = reader_.MediaBytes();
  if (!bytes_) bytes_ = volumes_.TotalBytes(DriveLetterOf(driveLetter_));
  return true;
}

void VolumeHandle::Close() {
  reader_.CloseVolume();
  bytes_.reset();
}

}  // namespace brindlewick
