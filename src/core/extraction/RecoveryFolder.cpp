/*
 * Opens the folder recovered files go into and judges whether it lies on the source drive, turning
 * a refusing check into the message both front ends show.
 */
#include "extraction/RecoveryFolder.h"

#include "platform/DestinationFolder.h"
#include "volume/SectorReader.h"

namespace brindlewick {

std::string FolderRefusal(const std::filesystem::path& folder, const VolumeCheck& check) {
  // Refused when the folder is on the drive or when that cannot be told.
  if (!check.onVolume && !check.unknown) return {};
  const std::string where =
      check.onVolume
          ? "The folder " + folder.string() + " is on the drive the files are recovered from."
          : "The folder " + folder.string() +
                " may be on the drive the files are recovered from: " + check.reason + ".";
  return where +
         " Saving there could overwrite the very files you want back. Please choose a folder on "
         "another drive.";
}

RecoveryFolder OpenRecoveryFolder(VolumeSource& volumes, std::string_view driveLetter,
                                  const std::filesystem::path& folder, bool make) {
  std::string reason;
  const auto source = volumes.Identify(DriveLetterOf(driveLetter), &reason);
  // A drive that cannot be identified gets a check marked unknown with the reason, so every folder
  // is refused.
  DestinationFolder destination = source ? OpenDestination(folder, *source, make)
                                         : DestinationFolder{{}, {false, true, reason}, ""};
  RecoveryFolder opened;
  opened.refusal = FolderRefusal(folder, destination.check);
  opened.check = std::move(destination.check);
  // A refused folder is never handed back open.
  if (opened.refusal.empty()) {
    opened.folder = std::move(destination.folder);
    opened.error = std::move(destination.error);
  }
  return opened;
}

}  // namespace brindlewick
