#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/BlockDevices.h"
#include "platform/OutputFolder.h"
#include "platform/SameVolume.h"
#include "platform/Volume.h"

namespace brindlewick {

// The folder recovered files go into, opened and judged against the volume
// they are read from.
struct DestinationFolder {
  std::optional<OutputFolder> folder;  // empty when refused or not opened
  VolumeCheck check;                   // on the volume, or not to be told: refused
  std::string error;                   // why it could not be opened or made
};

// Opens path and judges the folder opened, whatever path names a moment
// later. With make, the folders missing on the way are made one at a time,
// each inside a folder judged first, so not even a folder is made on the
// volume; without, the folder a missing one would be made in is judged.
DestinationFolder OpenDestination(const std::filesystem::path& path, const VolumeIdentity& source,
                                  bool make, const SystemPaths& paths = {});

}  // namespace brindlewick
