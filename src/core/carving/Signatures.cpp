/*
 * Turns a list of selected type names into a table indexed by a sector's first byte, so that Match
 * tries only the types whose first-byte set holds that byte. The constructor fills candidates_ one
 * slice at a time for bytes 0 to 255, records where each slice starts in begin_, and closes the
 * table with begin_[256]. A type that FindFileType does not know, or that has no test, gets no
 * candidate.
 */
#include "carving/Signatures.h"

#include <algorithm>

#include "carving/FileTypes.h"

namespace brindlewick {

bool TestSignature(SectorView sector, std::string_view type) {
  const FileType* fileType = FindFileType(type);
  return fileType && fileType->test && fileType->test(sector);
}

SignatureMatcher::SignatureMatcher(std::vector<std::string> selectedTypes, bool deep)
    : types_(std::move(selectedTypes)) {
  const auto testOf = [deep](const FileType& type) {
    // With deep on, a type that has no deep test falls back to its plain test.
    return deep && type.deepTest ? type.deepTest : type.test;
  };
  const auto firstBytesOf = [deep](const FileType& type) {
    return deep && !type.deepFirstBytes.empty() ? type.deepFirstBytes : type.firstBytes;
  };
  // The position a type is tried at: its own, or with the deep check just
  // before the generic type it refines when that one is selected too.
  const auto rank = [&](std::size_t index) {
    const FileType* type = FindFileType(types_[index]);
    if (deep && type && !type->refines.empty()) {
      const auto generic = std::find(types_.begin(), types_.end(), type->refines);
      // Ranks interleave. A type at index i ranks 2i+1, while a deep refinement of the selected
      // type at index g ranks 2g. With RIFF at 0 and AVI at 3, AVI ranks 0 and RIFF ranks 1, so
      // AVI is tried first.
      if (generic != types_.end()) return 2 * static_cast<std::size_t>(generic - types_.begin());
    }
    return 2 * index + 1;
  };
  for (int first = 0; first < 256; ++first) {
    begin_[first] = static_cast<std::uint16_t>(candidates_.size());
    std::vector<std::size_t> order;
    for (std::size_t index = 0; index < types_.size(); ++index) {
      const FileType* fileType = FindFileType(types_[index]);
      if (fileType && testOf(*fileType) &&
          firstBytesOf(*fileType).find(static_cast<char>(first)) != std::string_view::npos) {
        order.push_back(index);
      }
    }
    // The sort is stable, so types of equal rank keep their request order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    for (const std::size_t index : order) {
      const FileType& type = *FindFileType(types_[index]);
      candidates_.push_back(
          {testOf(type), deep ? type.deepConfirm : nullptr, static_cast<int>(index)});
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
