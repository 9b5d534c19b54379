#pragma once

#include <memory>

#include "platform/ForwardingVolume.h"
#include "platform/SectorSpool.h"

namespace brindlewick {

// A volume that reads the sectors a spool keeps of it from the spool, and the
// others from itself.
class SpooledVolume final : public ForwardingVolume {
 public:
  SpooledVolume(std::unique_ptr<Volume> volume, const SectorSpool& spool)
      : ForwardingVolume(std::move(volume)), spool_(spool) {}

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  const SectorSpool& spool_;
};

// A drive source whose drive of one letter is read through a spool, when
// there is one.
class SpooledVolumes final : public VolumeSource {
 public:
  SpooledVolumes(VolumeSource& volumes, char letter, const SectorSpool* spool)
      : volumes_(volumes), letter_(letter), spool_(spool) {}

  OpenResult Open(char letter) override;
  std::optional<std::uint64_t> TotalBytes(char letter) override {
    return volumes_.TotalBytes(letter);
  }
  std::optional<VolumeIdentity> Identify(char letter, std::string* error) override {
    return volumes_.Identify(letter, error);
  }

 private:
  VolumeSource& volumes_;
  char letter_;
  const SectorSpool* spool_;
};

}  // namespace brindlewick
