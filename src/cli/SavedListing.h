#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FindOutput.h"
#include "ListingOutput.h"
#include "carving/FoundFileRegister.h"

namespace brindlewick {

// The --json listing of a recovery: each find's line with what became of it,
// written and flushed as soon as that is known, in find order, so that a
// reader sees each file once it is in the folder. The finds a run did not
// reach (stopped, or ended by a failure) get their lines without "saved".
class SavedListing {
 public:
  SavedListing(ListingOutput& listing, const std::vector<FoundFile>& files)
      : listing_(listing), files_(files) {}

  void Saved(std::size_t index, const std::string& name, bool alreadyThere);
  void NotSaved(std::size_t index, const std::string& error);
  // The lines of the finds not told of.
  void Finish();

 private:
  void Write(std::size_t index, const FindSaved& saved);
  void WriteUnsavedBefore(std::size_t index);

  ListingOutput& listing_;
  const std::vector<FoundFile>& files_;
  std::size_t next_ = 0;
};

}  // namespace brindlewick
