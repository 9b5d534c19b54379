#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/DriveTable.h"

namespace brindlewick {

// The texts of the drive list and its properties panel.

// "Logical Disk(C:)", "Removable Disk(F:)", "3 1/2 Floppy(A:)"; empty for a
// drive type that is not listed. The letter is always the third character from
// the end.
std::string DriveRowText(char letter, DriveType type);

// The picture of a row: 0 fixed disk, 1 removable disk, 2 floppy (removable A).
int DriveImageIndex(char letter, DriveType type);

// The drive letter of a row: its third character from the end ('\0' if too short).
char LetterOfRowText(const std::string& rowText);

// "74.527893 GB", or "1.390137 MB" below one GiB, computed in 32-bit floats.
std::string CapacityText(std::uint64_t totalBytes);

// The type text of a row by its first character; small means below one GiB
// or size unknown (where a floppy reads "3 1/2 Floopy"). Empty for another character.
std::string DriveTypeText(char firstCharacter, bool small);

// Whether a capacity counts as small: 0 < G < 1 with G the size in GiB as a float.
bool IsSmallCapacity(std::uint64_t totalBytes);

}  // namespace brindlewick
