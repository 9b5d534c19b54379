/*
 * Writes a recovery's JSON lines in find order. next_ is the first find not yet written, and a
 * result for an index first writes any earlier finds not told of, without "saved".
 */
#include "SavedListing.h"

#include <algorithm>

#include "FindOutput.h"

namespace brindlewick {

void SavedListing::Saved(std::size_t index, const std::string& name, bool alreadyThere) {
  Write(index, {name, alreadyThere, ""});
}

void SavedListing::NotSaved(std::size_t index, const std::string& error) {
  Write(index, {"", false, error});
}

void SavedListing::Finish() {
  WriteUnsavedBefore(files_.size());
  listing_.Finish();
}

void SavedListing::Write(std::size_t index, const FindSaved& saved) {
  // A result out of range or for a find already written is dropped: with next_ 3, index 2 is
  // ignored.
  if (index < next_ || index >= files_.size()) return;
  WriteUnsavedBefore(index);
  listing_.WriteLine(JsonFindLine(files_[index], &saved));
  // Flushed for each result, so a reader sees the line at once.
  listing_.Finish();
  next_ = index + 1;
}

void SavedListing::WriteUnsavedBefore(std::size_t index) {
  for (; next_ < std::min(index, files_.size()); ++next_) {
    listing_.WriteLine(JsonFindLine(files_[next_]));
  }
}

}  // namespace brindlewick
