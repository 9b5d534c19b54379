#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brindlewick {

// What --merge made of the listings of runs over parts of one volume.
struct MergedListing {
  std::vector<std::string> lines;  // one scan's --json listing: by sector, numbered from 1
  std::size_t moved = 0;           // files moved into the recovery folder
  std::string error;               // names the part, line or file; empty when merged
};

// The --json listings of runs over ranges of one volume (--sectors), each a
// file, as one scan's listing: the finds in sector order (a find that two
// overlapping ranges both list is kept once), renumbered from 1, each name
// prefix + number + "." + type as the scan would have given it. A part that
// was a recovery lies in the folder its files were saved into (its "saved"
// names are relative to the listing's folder); with recoverDir, they are
// moved there under their new names, never over an existing file (a free
// "name (N).ext" instead), and "saved" names them there. Without it, parts
// that hold saved files are refused: their files would keep the old names.
MergedListing MergeParts(const std::vector<std::string>& parts,
                         const std::optional<std::string>& recoverDir);

}  // namespace brindlewick
