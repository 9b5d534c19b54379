#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/OutputFolder.h"
#include "platform/SameVolume.h"
#include "platform/Volume.h"

namespace brindlewick {

// The words both front ends refuse a folder with when it lies on the drive
// the files are recovered from, or what lies under it cannot be told; empty
// when the check does not refuse it.
std::string FolderRefusal(const std::filesystem::path& folder, const VolumeCheck& check);

// The folder recovered files go into, opened and judged as opened.
struct RecoveryFolder {
  std::optional<OutputFolder> folder;  // empty when refused or not opened
  VolumeCheck check;
  std::string refusal;  // FolderRefusal's words when refused: nothing is written there
  std::string error;    // why it could not be opened or made
};

// Opens folder and judges it against the drive at driveLetter, whatever its
// path names a moment later; a drive that cannot be told apart (gone from the
// table, a source that cannot be looked at) refuses every folder. With make,
// the folders missing on the way are made, each in a folder judged first;
// without, a missing folder is not opened, yet the folder it would be made
// in is judged, so that a front end can refuse a path before a long scan.
RecoveryFolder OpenRecoveryFolder(VolumeSource& volumes, std::string_view driveLetter,
                                  const std::filesystem::path& folder, bool make);

}  // namespace brindlewick
