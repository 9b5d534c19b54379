#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "carving/EndWalk.h"

namespace brindlewick {

// What the deep check knows of the sectors ahead from the finds behind them:
// - the sectors a find's checked structure covers: no other file starts there;
// - the sectors only a size field claims for a find: a file written over it may
//   start there, so every start is taken but a weak one of a kind the find
//   may hold itself (audio frames inside a movie);
// - how far a walk that found no end reached: a find of its type that starts
//   inside is not walked again (it would only walk the same bytes).
class FindClaims {
 public:
  bool Covered(std::uint64_t sector) const { return sector < coveredUntil_; }
  // A weak start of the type at sector lies where a find that may hold such
  // data claims the sectors.
  bool HoldsWeakStart(std::string_view type, std::uint64_t sector) const;
  bool Walked(std::string_view type, std::uint64_t sector) const;

  // The walk of a find of the type starting at sector ended so.
  void Add(std::string_view type, std::uint64_t sector, const FileEnd& end);

 private:
  std::uint64_t coveredUntil_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> declaredUntil_;  // by type of the find
  std::map<std::string, std::uint64_t, std::less<>> walkedUntil_;
};

}  // namespace brindlewick
