/*
 * Builds the drive list's row texts, picture indexes and capacity strings. LetterOfRowText reads
 * back the letter that DriveRowText places third from the end.
 */
#include "volume/DriveCatalogue.h"

#include <cstdio>

namespace brindlewick {

namespace {

constexpr float kPerGiB = 1.0f / (1024.0f * 1024.0f * 1024.0f);
constexpr float kPerMiB = 1.0f / (1024.0f * 1024.0f);

float Gigabytes(std::uint64_t totalBytes) { return static_cast<float>(totalBytes) * kPerGiB; }

}  // namespace

std::string DriveRowText(char letter, DriveType type) {
  const std::string drive = std::string(1, letter) + ":)";
  switch (type) {
    case DriveType::Fixed:
      return "Logical Disk(" + drive;
    case DriveType::Removable:
      return (letter == 'A' ? "3 1/2 Floppy(" : "Removable Disk(") + drive;
    case DriveType::Other:
      break;
  }
  return "";
}

int DriveImageIndex(char letter, DriveType type) {
  if (type == DriveType::Fixed) return 0;
  // Every type other than Fixed, Other included, gets a removable picture, and drive A gets the
  // floppy one.
  return letter == 'A' ? 2 : 1;
}

char LetterOfRowText(const std::string& rowText) {
  // "Removable Disk(F:)" gives 'F'.
  return rowText.size() >= 3 ? rowText[rowText.size() - 3] : '\0';
}

bool IsSmallCapacity(std::uint64_t totalBytes) {
  const float g = Gigabytes(totalBytes);
  // A 1,457,664-byte floppy is about 0.00136 GiB, so it counts as small. Zero bytes does not.
  return g > 0 && g < 1;
}

std::string CapacityText(std::uint64_t totalBytes) {
  char text[64];
  if (IsSmallCapacity(totalBytes)) {
    const float megabytes = static_cast<float>(totalBytes) * kPerMiB;
    // The same floppy prints as "1.390137 MB"; %f always gives six decimals.
    std::snprintf(text, sizeof text, "%f MB", static_cast<double>(megabytes));
  } else {
    std::snprintf(text, sizeof text, "%f GB", static_cast<double>(Gigabytes(totalBytes)));
  }
  return text;
}

std::string DriveTypeText(char firstCharacter, bool small) {
  switch (firstCharacter) {
    case '3':
      return small ? "3 1/2 Floopy" : "3 1/2 Floppy";
    case 'L':
      return "Local Disk";
    case 'R':
      return "Removable";
    default:
      return "";
  }
}

}  // namespace brindlewick
