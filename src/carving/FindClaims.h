#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "carving/FileEnds.h"

namespace brindlewick {

// What the deep check knows of the sectors ahead from the finds behind them:
// - the sectors a find's checked structure covers: no other file starts there;
// - the sectors only a size field claims for a find: a file written over it may
//   start there, so only a strong start is taken;
// - how far a walk that found no end reached: a find of its type that starts
//   inside is not walked again (it would only walk the same bytes).
class FindClaims {
 public:
  bool Covered(std::uint64_t sector) const { return sector < coveredUntil_; }
  bool Declared(std::uint64_t sector) const { return sector < declaredUntil_; }
  bool Walked(std::string_view type, std::uint64_t sector) const;

  // The walk of a find of the type starting at sector ended so.
  void Add(std::string_view type, std::uint64_t sector, const FileEnd& end);

 private:
  std::uint64_t coveredUntil_ = 0;
  std::uint64_t declaredUntil_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> walkedUntil_;
};

}  // namespace brindlewick
