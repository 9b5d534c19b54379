#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "carving/FileTypes.h"

namespace brindlewick {

// The test of one type; a type without a test (or an unknown one) answers no.
bool TestSignature(SectorView sector, std::string_view type);

// The selected types of a scan request, ready to test every sector of a disk.
// A sector's first byte picks the few selected types whose signature can begin
// with it, in request order, so the first type to say yes is the same one a
// walk through the whole list would give.
//
// With the deep check, each type's deep test is used, and where a generic type
// and a more specific selected one both accept a sector (RIFF and AVI, TIF and
// NEF), the specific one names it.
class SignatureMatcher {
 public:
  explicit SignatureMatcher(std::vector<std::string> selectedTypes, bool deep = false);

  // The index in the selected types of the first one that accepts the sector, or -1.
  // With the deep check, a type whose test reads on past the sector reads
  // bytes, the file's bytes from the sector on; without them it is not taken.
  int Match(SectorView sector, FileBytes* bytes = nullptr) const {
    const std::uint8_t first = sector[0];
    for (std::uint16_t i = begin_[first]; i < begin_[first + 1]; ++i) {
      const Candidate& candidate = candidates_[i];
      if (!candidate.test(sector)) continue;
      if (!candidate.confirm || (bytes && candidate.confirm(*bytes))) return candidate.index;
    }
    return -1;
  }

  const std::string& Type(int index) const { return types_[index]; }

 private:
  struct Candidate {
    SignatureTest test;
    FileTest confirm;
    int index;
  };
  std::vector<std::string> types_;
  std::vector<Candidate> candidates_;
  std::array<std::uint16_t, 257>
      begin_{};  // candidates_[begin_[b], begin_[b + 1]) start with byte b
};

// Stores the first selected type that accepts the sector in type and returns
// true; returns false and leaves type as it was when none does.
bool MatchSelectedType(const SignatureMatcher& matcher, SectorView sector, std::string& type);

}  // namespace brindlewick
