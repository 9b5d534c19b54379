/*
 * Checks the text helpers behind the drive list. Capacities are printed from 32-bit floats with
 * six decimals, in MB or GB. Row labels and image indices follow the drive kind, and a row's
 * letter can be read back from its label. The tests also cover type texts for one-letter codes and
 * which capacities count as small.
 */
#include <gtest/gtest.h>

#include "volume/DriveCatalogue.h"

namespace brindlewick {
namespace {

TEST(DriveCatalogueTest, CapacityIsPrintedFromThirtyTwoBitFloats) {
  // Single-precision rounding shows in the digits: 80023715840 bytes print as 74.527893 GB. A
  // capacity of zero prints in GB, while 64 MiB prints in MB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1457664, "1.390137 MB"}, {1073741824, "1.000000 GB"}, {80023715840, "74.527893 GB"},
      {0, "0.000000 GB"},       {67108864, "64.000000 MB"},  {2000398934016, "1863.016724 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(CapacityText(bytes), text) << bytes;
}

TEST(DriveCatalogueTest, RowsAndTypeTextsFollowTheDriveKind) {
  EXPECT_EQ(DriveRowText('C', DriveType::Fixed), "Logical Disk(C:)");
  EXPECT_EQ(DriveRowText('F', DriveType::Removable), "Removable Disk(F:)");
  EXPECT_EQ(DriveRowText('B', DriveType::Removable), "Removable Disk(B:)");
  // A removable drive A is labelled a floppy and takes image 2, but a removable B stays a
  // Removable Disk.
  EXPECT_EQ(DriveRowText('A', DriveType::Removable), "3 1/2 Floppy(A:)");
  EXPECT_EQ(DriveRowText('E', DriveType::Other), "");
  EXPECT_EQ(DriveImageIndex('C', DriveType::Fixed), 0);
  EXPECT_EQ(DriveImageIndex('F', DriveType::Removable), 1);
  EXPECT_EQ(DriveImageIndex('A', DriveType::Removable), 2);

  for (const char* row : {"Logical Disk(C:)", "Removable Disk(F:)", "3 1/2 Floppy(A:)"}) {
    // The letter is read three characters from the end, just before ":)".
    EXPECT_EQ(LetterOfRowText(row), row[std::string(row).size() - 3]);
  }
  EXPECT_EQ(LetterOfRowText("Removable Disk(Q:)"), 'Q');

  EXPECT_EQ(DriveTypeText('3', true), "3 1/2 Floopy");
  EXPECT_EQ(DriveTypeText('3', false), "3 1/2 Floppy");
  EXPECT_EQ(DriveTypeText('L', true), "Local Disk");
  EXPECT_EQ(DriveTypeText('R', false), "Removable");
  // An unknown type code gives empty text.
  EXPECT_EQ(DriveTypeText('X', false), "");
  EXPECT_TRUE(IsSmallCapacity(1457664));
  EXPECT_FALSE(IsSmallCapacity(0));
  EXPECT_FALSE(IsSmallCapacity(1073741824));
}

}  // namespace
}  // namespace brindlewick
