/*
 * Tests sectors against the catalogue's signature tests, either for one named type or for the
 * selected types through an index keyed by a sector's first byte.
 */
#include "carving/Signatures.h"

#include "carving/FileTypes.h"

namespace brindlewick {

bool TestSignature(SectorView sector, std::string_view type) {
  const FileType* fileType = FindFileType(type);
  return fileType && fileType->test && fileType->test(sector);
}

// Builds, for each first byte value b, the run of candidates from begin_[b] to begin_[b + 1]; a
// type whose first bytes hold two values sits in both runs, and within a run types keep their
// selected order.
SignatureMatcher::SignatureMatcher(std::vector<std::string> selectedTypes)
    : types_(std::move(selectedTypes)) {
  for (int first = 0; first < 256; ++first) {
    begin_[first] = static_cast<std::uint16_t>(candidates_.size());
    for (std::size_t index = 0; index < types_.size(); ++index) {
      const FileType* fileType = FindFileType(types_[index]);
      if (fileType && fileType->test &&
          fileType->firstBytes.find(static_cast<char>(first)) != std::string_view::npos) {
        candidates_.push_back({fileType->test, static_cast<int>(index)});
      }
    }
  }
  begin_[256] = static_cast<std::uint16_t>(candidates_.size());
}

bool MatchSelectedType(const SignatureMatcher& matcher, SectorView sector, std::string& type) {
  const int index = matcher.Match(sector);
  if (index < 0) return false;
  type = matcher.Type(index);
  return true;
}

}  // namespace brindlewick
