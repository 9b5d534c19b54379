#pragma once

#include <cstdint>
#include <span>

#include "filesystem/LeftoverEntries.h"
#include "volume/Sector.h"

namespace brindlewick {

inline constexpr std::size_t kNtfsRecordBytes = 1024;

// A sector that opens a FILE record of 1024 bytes: "FILE", its update
// sequence (three words) inside the header's reach, its first attribute and
// the bytes in use within the record.
bool OpensNtfsRecord(SectorView sector);

// Reads the FILE record whose two sectors record holds, the first at sector
// number: its update sequence must stand at the end of both sectors (a torn
// or half-overwritten record is left), then its attributes in bounds:
// $STANDARD_INFORMATION's time, $FILE_NAME's name (a long one before the DOS
// one) and parent, the unnamed $DATA's size and run list (sparse runs kept;
// data kept inside the record has no sectors of its own and is left).
// Extension records, the system files and records without a name are left.
void ReadNtfsRecord(std::span<const std::uint8_t, kNtfsRecordBytes> record, std::uint64_t number,
                    LeftoverEntries& out);

}  // namespace brindlewick
