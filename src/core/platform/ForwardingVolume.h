#pragma once

#include <memory>
#include <utility>

#include "platform/Volume.h"

namespace brindlewick {

// A volume over another that passes every call on to it: the base of the
// volumes that add something to another's reads.
class ForwardingVolume : public Volume {
 public:
  explicit ForwardingVolume(std::unique_ptr<Volume> volume) : volume_(std::move(volume)) {}

  std::ptrdiff_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return volume_->ReadAt(offset, out);
  }
  std::ptrdiff_t ReadSectorUncached(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return volume_->ReadSectorUncached(offset, out);
  }
  bool ReadsPastCache() override { return volume_->ReadsPastCache(); }
  void StopReadingAhead() override { volume_->StopReadingAhead(); }
  void ForgetFailedRead(std::uint64_t offset) override { volume_->ForgetFailedRead(offset); }
  std::optional<std::uint64_t> MediaBytes() const override { return volume_->MediaBytes(); }
  bool Vanished() const override { return volume_->Vanished(); }

 protected:
  Volume& Inner() const { return *volume_; }

 private:
  std::unique_ptr<Volume> volume_;
};

}  // namespace brindlewick
