/*
 * Runs a type's end walk with at most budget more bytes allowed to load, restores the caller's
 * ceiling, then adds where the limit cut the walk and the first unreadable byte.
 */
#include "carving/FileEnds.h"

#include <algorithm>

#include "carving/FileTypes.h"

namespace brindlewick {

FileEnd FindFileEnd(std::string_view type, FileBytes& bytes, std::uint64_t budget) {
  const FileType* row = FindFileType(type);
  if (!row || !row->endWalk) return {};
  const std::uint64_t ceiling = bytes.LoadCeiling();
  bytes.SetLoadCeiling(std::min(ceiling, SaturatingAdd(bytes.BytesLoaded(), budget)));
  FileEnd end = row->endWalk(bytes);
  bytes.SetLoadCeiling(ceiling);
  if (bytes.HitLimit()) end.cutAt = bytes.Limit();
  end.unreadableAt = bytes.UnreadableAt();
  return end;
}

}  // namespace brindlewick
