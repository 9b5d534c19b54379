#include <array>
#include <cmath>

#include "volume/ClusterGeometry.h"

namespace brindlewick {

namespace {

constexpr std::uint32_t kLargestCluster = 512;
constexpr std::size_t kFewestStarts = 8;
// The share of the starts a grid must hold.
constexpr double kGridShare = 0.9;
// How unlikely it must be that starts spread at random hold that share of any
// of the 1022 residues of the grids tried: below e^-14, about one in a million.
const double kChanceExponent = 14.0 + std::log(1022.0);

// The Chernoff bound on the chance that a given residue holds share q of n
// starts spread at random over grid residues, each p: e to the -n D(q||p).
double ChanceExponent(double n, double q, double p) {
  const double kl = q * std::log(q / p) + (q < 1 ? (1 - q) * std::log((1 - q) / (1 - p)) : 0);
  return n * kl;
}

}  // namespace

std::optional<ClusterArea> InferClusterArea(std::span<const std::uint64_t> startSectors,
                                            std::uint64_t totalSectors) {
  if (startSectors.size() < kFewestStarts) return std::nullopt;
  // counts[r] holds the starts at r modulo the grid tried; halving the grid
  // folds its upper half onto the lower.
  std::array<std::size_t, kLargestCluster> counts{};
  for (const std::uint64_t start : startSectors) ++counts[start % kLargestCluster];
  const double n = static_cast<double>(startSectors.size());
  for (std::uint32_t size = kLargestCluster; size >= 2; size /= 2) {
    if (size < kLargestCluster) {
      for (std::uint32_t r = 0; r < size; ++r) counts[r] += counts[r + size];
    }
    std::uint32_t offset = 0;
    for (std::uint32_t r = 1; r < size; ++r) {
      if (counts[r] > counts[offset]) offset = r;
    }
    const double share = static_cast<double>(counts[offset]) / n;
    if (share < kGridShare) continue;
    if (ChanceExponent(n, share, 1.0 / size) < kChanceExponent) continue;
    if (offset >= totalSectors) return std::nullopt;
    return ClusterArea{0, totalSectors, offset, size, ""};
  }
  return std::nullopt;
}

}  // namespace brindlewick
