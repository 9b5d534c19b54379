#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DriveTable.h"

namespace brindlewick {

// What tells one drive from another where every row reads "Logical Disk(X:)":
// its path, then what it is (the disk's model, the file system's label, the
// file behind a loop device, an image's format), then its size. The label of
// a device is udev's; that of an image (or of the file behind a loop device)
// is read from the file, never from a card.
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

// What a drive holds, as its icon shows it.
enum class DriveMedium { Disk, Card, UsbStick, Image, Floppy };

// A regular file, or a loop device on one, is an image; a device with a card
// reader's name or model (mmcblk, "SD/MMC", "Card Reader") or udev's flash
// media flags is a card; another removable device on USB a stick, elsewhere
// a card (most other readers of removable media take cards); the rest disks.
DriveMedium MediumOfDrive(const Drive& drive, const SystemPaths& paths = {});

// "29.7 GB", "64.0 MB", "512 bytes", in units of 2^30 and 2^20 bytes as the
// capacity is shown.
std::string ShortSizeText(std::uint64_t bytes);

}  // namespace brindlewick
