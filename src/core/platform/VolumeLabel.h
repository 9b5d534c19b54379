#pragma once

#include <string>

#include "platform/Volume.h"

namespace brindlewick {

// The label a camera or a computer gave the FAT or exFAT file system of a
// volume ("CANON_DC"), from the volume itself or from its first partition (MBR
// or GPT): the label entry of the root folder, else the boot sector's label.
// Empty when there is none ("NO NAME" is none). Bytes outside printable ASCII
// come back as '?'.
//
// The bytes are the disk's own, so every field is checked before it is used,
// and at most a few sectors and one cluster (64 KiB at most) are read.
std::string ReadVolumeLabel(Volume& volume);

}  // namespace brindlewick
