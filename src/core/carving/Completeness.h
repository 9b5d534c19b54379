#pragma once

#include <optional>
#include <string>
#include <vector>

#include "carving/EndWalk.h"
#include "carving/FoundFileRegister.h"
#include "carving/StructureCheck.h"

namespace brindlewick {

// Whether a find's copy is known to hold its whole file, and if not, why.
struct Completeness {
  std::optional<bool> complete;  // empty: not judged
  std::string damage;            // for a find not whole: "cut at the end of the volume"
};

// Judges a find of the deep check from the walk of its structure (end), or,
// for a find where the file system lists a file, from that: a live file is
// whole as listed; a deleted one only as far as its structure walks over the
// sectors its copy holds, which the walk reads only when they lie in one run
// from the find's start (others are not judged). Called again for a find
// whose copy changes.
Completeness JudgeCompleteness(const FoundFile& file, const FileEnd& end);

// Sets the find's complete and damage from JudgeCompleteness.
void MarkCompleteness(FoundFile& file, const FileEnd& end);

// A find whose structure was checked again over the sectors its copy now
// holds (after the search for its fragments): whole when it held to its end;
// not whole when it broke there or a read failed, unless already judged so
// for a reason of its own; a check that cannot tell changes nothing.
void MarkStructureVerdict(FoundFile& file, const StructureVerdict& verdict);

// Adds sector to the runs of unreadable sectors, which rise.
void NoteUnreadable(std::vector<SectorRun>& unreadable, std::uint64_t sector);

// Once the scan has read every sector: a find judged whole whose copy takes in
// an unreadable sector (in bytes its walk did not read: pixels, samples, the
// data of a listed file) is not.
void MarkUnreadableInside(std::vector<FoundFile>& files, const std::vector<SectorRun>& unreadable);

}  // namespace brindlewick
