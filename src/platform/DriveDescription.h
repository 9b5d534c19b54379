#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DriveTable.h"

namespace brindlewick {

// What tells one drive from another where every row reads "Logical Disk(X:)":
// its path, then what it is (the disk's model, the file system's label, the
// file behind a loop device, an image's format), then its size.
//   "/dev/sdb1 - Generic SD Card - PHOTOS - 29.7 GB"
//   "/home/me/card.E01 - EnCase image (E01) - 64.0 MB"
// bytes is the drive's size when known.
std::string DescribeDrive(const Drive& drive, std::optional<std::uint64_t> bytes,
                          const SystemPaths& paths = {});

// What a drive is, in short, for a sentence: its file system's label, else its
// disk's model, else the name of its file or device, then its size.
//   "PHOTOS, 29.7 GB", "Generic SD Card, no medium", "card.E01, 64.0 MB"
std::string NameDrive(const Drive& drive, std::optional<std::uint64_t> bytes,
                      const SystemPaths& paths = {});

// "29.7 GB", "64.0 MB", "512 bytes", in units of 2^30 and 2^20 bytes as the
// capacity is shown.
std::string ShortSizeText(std::uint64_t bytes);

}  // namespace brindlewick
